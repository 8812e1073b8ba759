/*
 * Makes a symlink and removes it on destruction. The path and target are stored only once the link
 * exists, so a guard that made none removes nothing.
 */
#include "symlink_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

std::string ReadLink(const std::string& path) {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

bool SymlinkGuard::Make(const std::string& path, const std::string& target) {
  struct stat st {};
  // lstat looks at the link itself, so one whose target is gone is found too.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      errno = EEXIST;
      return false;
    }
    unlink(path.c_str());
  }
  if (symlink(target.c_str(), path.c_str()) != 0) return false;
  path_ = path;
  target_ = target;
  return true;
}

SymlinkGuard::~SymlinkGuard() {
  if (!path_.empty() && ReadLink(path_) == target_) unlink(path_.c_str());
}

#include "config/file_owner.h"

#include <unistd.h>

namespace {

constexpr uid_t kRoot = 0;
constexpr mode_t kPermissionBits = 07777;
constexpr uid_t kKeepOwner = static_cast<uid_t>(-1);

bool SameOwner(const struct stat& a, const struct stat& b) {
  return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void GiveNewFileToFolderOwner(int fd, const std::string& path) {
  if (::geteuid() != kRoot) return;
  struct stat folder {};
  struct stat created {};
  if (::stat(FolderOf(path).c_str(), &folder) != 0 || ::fstat(fd, &created) != 0 ||
      folder.st_uid == kRoot || SameOwner(folder, created)) {
    return;
  }
  // A root without the right to give files away leaves the file as it is.
  static_cast<void>(::fchown(fd, folder.st_uid, folder.st_gid));
}

bool TakeOverOwnership(int fd, const struct stat& original) {
  struct stat current {};
  if (::fstat(fd, &current) != 0) return false;
  if (!SameOwner(current, original) && ::fchown(fd, original.st_uid, original.st_gid) != 0 &&
      current.st_gid != original.st_gid) {
    static_cast<void>(::fchown(fd, kKeepOwner, original.st_gid));
  }
  // After the owner: a change of owner clears the set-user-ID bits.
  return ::fchmod(fd, original.st_mode & kPermissionBits) == 0;
}

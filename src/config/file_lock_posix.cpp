#include "config/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "config/file_owner.h"

namespace {

// Whether `fd` is still the file that `path` names.
bool StillNamedBy(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// The file at `path`, created when there is none yet; a file this lock
// creates is owned as one the write that follows would create.
int OpenOrCreate(const std::string& path) {
  const int existing = ::open(path.c_str(), kOpenFlags);
  if (existing >= 0 || errno != ENOENT) return existing;
  const int created = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
  if (created >= 0) {
    GiveNewFileToFolderOwner(created, path);
    return created;
  }
  // Made by another program in between, or named by a link to a file still
  // to be made: opened, or created, as it comes.
  return errno == EEXIST ? ::open(path.c_str(), kOpenFlags | O_CREAT, 0666) : -1;
}

}  // namespace

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const int fd = OpenOrCreate(path);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (StillNamedBy(fd, path)) {
        fd_ = fd;
        return;
      }
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      return;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

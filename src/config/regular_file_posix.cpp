/*
 * Opens a path, checks on the open descriptor that it is a regular file and only then reads it, so
 * the file tested is the file read.
 */
#include "config/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A descriptor of the regular file at `path`, or -1 (errno tells why).
int OpenRegularFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat can turn
  // it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after close, which may change errno itself; any value but ENOENT makes ReadRegularFile
    // answer kUnreadable.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

}  // namespace

ReadOutcome ReadRegularFile(const std::string& path, std::string& content) {
  content.clear();
  const int fd = OpenRegularFile(path);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kUnreadable;
  char buffer[65536];
  ReadOutcome outcome = ReadOutcome::kRead;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      outcome = ReadOutcome::kUnreadable;
      break;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return outcome;
}

bool CanReadRegularFile(const std::string& path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

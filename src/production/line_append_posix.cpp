#include "production/line_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/file_lock.h"

namespace {

// Appends are short; a station waits this long for another's.
constexpr auto kLockPatience = std::chrono::seconds(10);
constexpr std::size_t kTailChunk = 4096;

std::string ReasonFor(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "its folder does not exist";
    case EACCES:
    case EPERM:
      return "this user may not write it";
    case EISDIR:
      return "it is a folder";
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EROFS:
      return "its file system is read-only";
    default:
      return std::strerror(error);
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Where the file's last whole line ends: its size when it ends with a line
// break (or is empty), else the end of the last line break before; -1 when
// the file can not be read.
off_t EndOfWholeLines(int fd, off_t size) {
  char chunk[kTailChunk];
  off_t end = size;
  while (end > 0) {
    const off_t start = end > static_cast<off_t>(kTailChunk) ? end - kTailChunk : 0;
    const ssize_t got = ::pread(fd, chunk, static_cast<std::size_t>(end - start), start);
    if (got != end - start) return -1;
    for (ssize_t i = got; i > 0; --i) {
      if (chunk[i - 1] == '\n') return start + i;
    }
    end = start;
  }
  return 0;
}

}  // namespace

// Opens the file under its lock, cuts an unfinished last line away and
// appends `line` (nothing when empty).
std::string AppendWholeLine(const std::string& path, std::string_view line) {
  const FileLock lock(path, kLockPatience);
  if (!lock.Held()) {
    const Descriptor probe(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK));
    return probe.Get() < 0 ? ReasonFor(errno) : "another program held its lock for too long";
  }
  const Descriptor file(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) return ReasonFor(errno);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) return ReasonFor(errno);
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  const off_t whole = EndOfWholeLines(file.Get(), info.st_size);
  if (whole < 0) return "it can not be read back";
  if (whole != info.st_size && ::ftruncate(file.Get(), whole) != 0) return ReasonFor(errno);
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(file.Get(), line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string reason = n < 0 ? ReasonFor(errno) : "nothing could be written";
      // What went in of this line goes again, so no part of it stays.
      (void)::ftruncate(file.Get(), whole);
      return reason;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(file.Get()) != 0) {
    std::string reason = ReasonFor(errno);
    (void)::ftruncate(file.Get(), whole);
    return reason;
  }
  return "";
}

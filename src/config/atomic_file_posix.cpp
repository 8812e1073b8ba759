#include "config/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "config/file_owner.h"

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  bool Close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// Where a link's text `target` leads from the link at `link`: a relative
// target is taken from the link's folder.
std::string LinkDestination(const std::string& link, const std::string& target) {
  if (target.front() == '/') return target;
  std::string destination = FolderOf(link);
  destination += '/';
  destination += target;
  return destination;
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Where a write puts its temporary file: the target's name and this, then
// the process id and a counter ("pelwick.ini.tmp-4711-0").
constexpr std::string_view kTemporaryInfix = ".tmp-";

// Symbolic links followed before a chain is taken for a loop (as the kernel).
constexpr int kMaxLinks = 40;

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the text after the infix is what CreateTemporaryBeside puts there.
bool IsTemporarySuffix(std::string_view suffix) {
  const auto dash = suffix.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(suffix.substr(0, dash)) &&
         digits(suffix.substr(dash + 1));
}

// Whether `uid` belongs to group `gid` (its primary group or another).
bool UserInGroup(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* user = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr) {
    return false;
  }
  if (user->pw_gid == gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Whether the permission bits of `st` let `uid` write it.
bool UserMayWrite(const struct stat& st, uid_t uid) {
  if (uid == 0) return true;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  if (UserInGroup(uid, st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

std::string ReadLink(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// A fresh file beside `target`, created with the usual permissions (the
// process umask applies) and locked for as long as it is open, so that a
// later write can tell it from one whose writer was killed; -1 on failure.
int CreateTemporaryBeside(const std::string& target, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = target + std::string(kTemporaryInfix) + std::to_string(::getpid()) + "-" +
               std::to_string(counter++);
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Another write may have found the file unlocked and removed it before
    // the lock was taken; then the name is gone and another one is tried.
    struct stat held {};
    struct stat named {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 &&
        ::lstat(tempPath.c_str(), &named) == 0 && SameInode(held, named)) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

// Removes the temporary files of earlier writes of `target` that were killed
// before they could finish: those of this user that no writer holds locked.
void RemoveAbandonedTemporaries(const std::string& target) {
  struct CloseDirectory {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, CloseDirectory> dir(::opendir(FolderOf(target).c_str()));
  if (!dir) return;
  const int dirFd = ::dirfd(dir.get());
  const std::string prefix = BaseNameOf(target) + std::string(kTemporaryInfix);
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !IsTemporarySuffix(name.substr(prefix.size()))) continue;
    const FileDescriptor file(
        ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (!file.Valid() || ::fstat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode) ||
        held.st_uid != ::geteuid() || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    // Still the file that was locked: not renamed into place meanwhile.
    struct stat named {};
    if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameInode(held, named)) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
  }
}

}  // namespace

std::optional<std::string> ResolveWriteTarget(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string current = path;
  std::vector<uid_t> otherOwners;  // of the links on the way
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (links == kMaxLinks) return std::nullopt;
    if (st.st_uid != ::geteuid()) otherOwners.push_back(st.st_uid);
    const std::string next = ReadLink(current);
    if (next.empty()) return std::nullopt;
    current = LinkDestination(current, next);
  }
  // A link that another user made leads only where that user could write:
  // the file itself, or its folder when the write would create it.
  if (!otherOwners.empty()) {
    struct stat st {};
    const bool exists = ::stat(current.c_str(), &st) == 0;
    if (!exists && ::stat(FolderOf(current).c_str(), &st) != 0) return std::nullopt;
    for (const uid_t owner : otherOwners) {
      if (!UserMayWrite(st, owner)) return std::nullopt;
    }
  }
  return current;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
  const auto resolved = ResolveWriteTarget(path);
  if (!resolved) return false;
  const std::string& target = *resolved;
  // A file that may not be written (read-only, or another user's) stays as
  // it is: replacing it through its folder would get round its permissions.
  if (::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0 &&
      ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return false;
  }

  RemoveAbandonedTemporaries(target);
  std::string tempPath;
  FileDescriptor temp(CreateTemporaryBeside(target, tempPath));
  if (!temp.Valid()) return false;

  // The new file takes the place of the old one with its owner and
  // permissions; a file that is new gets the owner a file created in its
  // folder should have.
  struct stat original {};
  bool ok = WriteAll(temp.Get(), content);
  if (ok && ::stat(target.c_str(), &original) == 0) {
    ok = TakeOverOwnership(temp.Get(), original);
  } else if (ok) {
    GiveNewFileToFolderOwner(temp.Get(), target);
  }
  ok = ok && ::fsync(temp.Get()) == 0;
  // Renamed while still open, so that its lock keeps other writes from
  // taking it for abandoned.
  ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  temp.Close();

  // Make the rename itself durable.
  FileDescriptor dir(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
  return true;
}

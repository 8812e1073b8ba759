#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "config/file_watch.h"
#include "serial/stop_request.h"

// inotify on the file's folder: the kernel queues the folder's events, and
// poll() sleeps until one comes or the stop request's pipe is written.

namespace {

using Clock = std::chrono::steady_clock;

// What a change to the file, or its replacement, looks like in its folder.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The folder itself went away: nothing more will be told.
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// poll()'s time-out for a wait until `deadline`: -1 without one.
int PollTimeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

// What one read of the folder's queued events held.
struct FolderEvents {
  bool changed = false;  // one was the file's (or may have been dropped)
  bool gone = false;     // the folder went away
};

// Takes every queued event of the folder.
FolderEvents ReadEvents(int fd, const std::string& fileName) {
  FolderEvents seen;
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;) {
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      // An overflowed queue may have dropped the file's own event.
      seen.changed = seen.changed || (event.mask & IN_Q_OVERFLOW) ||
                     (event.len > 0 && fileName == std::string(name, strnlen(name, event.len)));
      seen.gone = seen.gone || (event.mask & kFolderGone) != 0;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return seen;
}

}  // namespace

struct FileWatch::Impl {
  const StopRequest& stop;
  std::string name;  // the file's name in its folder
  int fd = -1;
  std::string error;
  // The folder went away: its removal takes the file with it, and that
  // change is told first; every wait after it fails.
  bool gone = false;
};

FileWatch::FileWatch(const std::string& path, const StopRequest& stop)
    : impl_(std::make_unique<Impl>(Impl{stop, {}, -1, {}, false})) {
  const std::filesystem::path file(path);
  impl_->name = file.filename().string();
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  impl_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl_->fd < 0) {
    impl_->error = std::string("can not watch files: ") + std::strerror(errno);
    return;
  }
  if (inotify_add_watch(impl_->fd, folder.c_str(), kFileEvents | IN_ONLYDIR | kFolderGone) < 0) {
    impl_->error = "can not watch the folder " + folder + ": " + std::strerror(errno);
    close(impl_->fd);
    impl_->fd = -1;
  }
}

FileWatch::~FileWatch() {
  if (impl_->fd >= 0) close(impl_->fd);
}

bool FileWatch::Ok() const {
  return impl_->fd >= 0;
}

const std::string& FileWatch::Error() const {
  return impl_->error;
}

FileWatchEvent FileWatch::Wait(std::optional<std::chrono::milliseconds> limit) {
  if (impl_->fd < 0 || impl_->gone) return FileWatchEvent::kFailed;
  const std::optional<Clock::time_point> deadline =
      limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  const auto stopFd = static_cast<int>(impl_->stop.WaitObject());
  for (;;) {
    if (impl_->stop.Requested()) return FileWatchEvent::kStopped;
    std::array<pollfd, 2> fds{{{impl_->fd, POLLIN, 0}, {stopFd, POLLIN, 0}}};
    const int ready = poll(fds.data(), stopFd >= 0 ? 2 : 1, PollTimeout(deadline));
    if (ready < 0 && errno != EINTR) return FileWatchEvent::kFailed;
    if (impl_->stop.Requested()) return FileWatchEvent::kStopped;
    if (ready == 0) return FileWatchEvent::kQuiet;
    if (ready < 0 || !(fds[0].revents & POLLIN)) continue;
    const FolderEvents seen = ReadEvents(impl_->fd, impl_->name);
    impl_->gone = seen.gone;
    if (seen.changed) return FileWatchEvent::kChanged;
    if (seen.gone) return FileWatchEvent::kFailed;
  }
}

#include "pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

std::optional<PtyLink> PtyLink::Create() {
  int master = -1;
  int terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return std::nullopt;
  char name[256];
  termios tio{};
  const bool ok = ptsname_r(master, name, sizeof name) == 0 && tcgetattr(terminal, &tio) == 0;
  if (ok) {
    cfmakeraw(&tio);
    tcsetattr(terminal, TCSANOW, &tio);
  }
  // Closing our copy of the terminal makes the master report a hang-up
  // until the host opens it.
  close(terminal);
  if (!ok || fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0 ||
      fcntl(master, F_SETFD, FD_CLOEXEC) != 0) {
    close(master);
    return std::nullopt;
  }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0 && inotify_add_watch(watch, name, IN_OPEN | IN_CLOSE) < 0) {
    close(watch);
    return PtyLink(master, -1, name);
  }
  return PtyLink(master, watch, name);
}

PtyLink::PtyLink(PtyLink&& other) noexcept
    : master_(other.master_), watch_(other.watch_), terminalPath_(std::move(other.terminalPath_)) {
  other.master_ = -1;
  other.watch_ = -1;
}

PtyLink::~PtyLink() {
  if (master_ >= 0) close(master_);
  if (watch_ >= 0) close(watch_);
}

bool PtyLink::HostConnected() const {
  pollfd pfd{master_, POLLIN, 0};
  return poll(&pfd, 1, 0) >= 0 && (pfd.revents & POLLHUP) == 0;
}

bool PtyLink::TakeReopened() {
  if (watch_ < 0) return false;
  // Equal events in a row are merged by the kernel, so counting opens and
  // closes can't work; the order can: a close followed by a final open is
  // a host that came back. A refused second opener (open, close) ends on a
  // close while the host keeps the terminal.
  std::uint32_t previous = 0;
  std::uint32_t last = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(watch_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & (IN_OPEN | IN_CLOSE)) {
        previous = last;
        last = event->mask;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return (previous & IN_CLOSE) != 0 && (last & IN_OPEN) != 0;
}

ssize_t PtyLink::ReadSome(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t got = read(master_, buffer.data(), buffer.size());
    if (got > 0) return got;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return 0;
    return -1;  // EIO: the host closed the terminal
  }
}

bool PtyLink::WriteAll(std::span<const std::uint8_t> bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(master_, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{master_, POLLOUT, 0};
    poll(&pfd, 1, static_cast<int>(left.count()));
  }
  return true;
}

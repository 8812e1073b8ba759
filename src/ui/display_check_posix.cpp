/*
 * Finds out whether a display answers by opening a socket to it and closing it again at once, with
 * no Wayland or X message sent. The environment variables are tried in a fixed order, and the
 * first that leads to a usable display decides.
 */
#include "ui/display_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kConnectTimeoutMs = 2000;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Connects without blocking longer than kConnectTimeoutMs.
bool Connects(int fd, const sockaddr* address, socklen_t length) {
  if (connect(fd, address, length) == 0) return true;
  // The socket is non-blocking, so EINPROGRESS means the connection is still being made; any other
  // error is final.
  if (errno != EINPROGRESS) return false;
  pollfd pfd{fd, POLLOUT, 0};
  // Anything but one ready descriptor, a time-out or an interrupted wait included, counts as no
  // connection.
  if (poll(&pfd, 1, kConnectTimeoutMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  // A writable socket only says that the attempt has ended; SO_ERROR tells whether it succeeded.
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool UnixSocketAccepts(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  // Leaves room for the one NUL; a longer name is refused, not cut short.
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name has a NUL in front, a path a NUL behind: one byte more
  // than the name either way.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = Connects(fd, reinterpret_cast<const sockaddr*>(&address), length);
  close(fd);
  return ok;
}

bool TcpAccepts(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  // Each address gets the full time-out, so two silent ones take up to four seconds; the name
  // lookup is not covered by it.
  for (const addrinfo* a = found; a && !ok; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    ok = Connects(fd, a->ai_addr, a->ai_addrlen);
    close(fd);
  }
  freeaddrinfo(found);
  return ok;
}

// DISPLAY is [host]:number[.screen].
bool XDisplayAccepts(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  // atoi stops at the dot: "localhost:10.0" gives 10, and so TCP port 6010 below.
  const int number = std::atoi(display.c_str() + colon + 1);
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return UnixSocketAccepts(path, true) || UnixSocketAccepts(path, false);
  }
  return TcpAccepts(host, 6000 + number);
}

bool WaylandDisplayAccepts(const std::string& name) {
  // The name must not be empty, which the caller checks. An absolute path is used as it is, any
  // other name is looked up in the runtime folder.
  if (name.front() == '/') return UnixSocketAccepts(name, false);
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && UnixSocketAccepts(runtime + "/" + name, false);
}

}  // namespace

bool WindowSystemAvailable() {
  if (!Env("QT_QPA_PLATFORM").empty()) return true;
  const std::string wayland = Env("WAYLAND_DISPLAY");
  if (!wayland.empty() && WaylandDisplayAccepts(wayland)) return true;
  const std::string display = Env("DISPLAY");
  return !display.empty() && XDisplayAccepts(display);
}

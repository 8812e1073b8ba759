#include "serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "serial/baud_rate.h"
#include "serial/port_users.h"
#include "serial/termios_speed.h"

#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Gives back from a wait for `events` on `fd` or for `stop`.
constexpr int kStopRequested = -2;

// Waits up to `timeout` (to the microsecond: the packet link wakes for an
// answer due at a known moment) for `events` on `fd` (a negative `fd` waits
// for the stop alone); gives what ppoll() gives, with `fd`'s events in
// `revents`, or kStopRequested.
int PollOrStop(int fd, short events, Clock::duration timeout, const StopRequest* stop,
               short& revents) {
  revents = 0;
  if (stop != nullptr && stop->Requested()) return kStopRequested;
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::clamp<Clock::duration>(timeout, Clock::duration::zero(), std::chrono::hours(1)))
          .count();
  const timespec wait{static_cast<time_t>(ns / 1'000'000'000),
                      static_cast<long>(ns % 1'000'000'000)};
  pollfd fds[2] = {{fd, events, 0}, {stop ? static_cast<int>(stop->WaitObject()) : -1, POLLIN, 0}};
  int ready = ppoll(fds, fds[1].fd >= 0 ? 2 : 1, &wait, nullptr);
  if (stop != nullptr && stop->Requested()) return kStopRequested;
  if (ready > 0 && fds[1].revents != 0) {
    // A wake-up left by a request that was cleared as it was made: wait on
    // the line alone rather than wake again at once.
    fds[0].revents = 0;
    ready = ppoll(fds, 1, &wait, nullptr);
  }
  revents = fds[0].revents;
  return ready;
}

// Ptys and some adapters don't do this ioctl; only a real error counts.
bool IoctlOrUnsupported(int fd, unsigned long request, const int* arg) {
  const int rc = arg ? ioctl(fd, request, arg) : ioctl(fd, request);
  return rc == 0 || errno == ENOTTY || errno == EINVAL;
}

enum class LineSetup { Done, SpeedRefused, Failed };

LineSetup ConfigureLine(int fd, speed_t speed) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return LineSetup::Failed;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // Reads never block in the kernel: poll bounds them.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
    return LineSetup::SpeedRefused;
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    return errno == EINVAL ? LineSetup::SpeedRefused : LineSetup::Failed;
  }
  // tcsetattr succeeds when any part was applied; the speed must have been.
  termios applied{};
  if (tcgetattr(fd, &applied) != 0) return LineSetup::Failed;
  if (cfgetospeed(&applied) != speed) return LineSetup::SpeedRefused;
  return (applied.c_cflag & CSIZE) == CS8 && (applied.c_cflag & (PARENB | CSTOPB | CRTSCTS)) == 0
             ? LineSetup::Done
             : LineSetup::Failed;
}

// Every packet waits for its one-byte answer, so a job's speed is set by
// how soon an answer reaches us. USB serial adapters hold received bytes
// for up to 16 ms unless asked not to; a port that has no such setting
// (a pseudo-terminal, a plain UART) refuses the request, which is fine.
void AskForLowLatency([[maybe_unused]] int fd) {
#if defined(__linux__)
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0) return;
  serial.flags |= ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &serial);
#endif
}

// The reason for the errno of a failed open(2); fills in what goes with it.
OpenFailureKind ReasonForOpenError(int error, const std::string& path, OpenFailure& failure) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
      return OpenFailureKind::NoSuchDevice;
    case EACCES:
    case EPERM:
      failure.group = DeviceGroupName(path);
      return OpenFailureKind::PermissionDenied;
    case EBUSY:
      failure.users = FindPortUsers(path);
      return OpenFailureKind::InUse;
    case EISDIR:
      return OpenFailureKind::NotSerialDevice;
    default:
      failure.systemText = std::strerror(error);
      return OpenFailureKind::SystemError;
  }
}

// Reads what the line holds into the rest of `buffer`, which holds
// `bytesRead` of `n` bytes. Gives what ::read gave.
ssize_t ReadMore(int fd, std::uint8_t* buffer, std::uint32_t n, std::uint32_t& bytesRead) {
  const ssize_t got = ::read(fd, buffer + bytesRead, n - bytesRead);
  if (got > 0) bytesRead += static_cast<std::uint32_t>(got);
  return got;
}

// After a read that found nothing: waits for bytes until `deadline`. Gives
// what the read then gives (true when the wait ended it without a fault),
// or nothing when it reads on.
std::optional<bool> WaitToRead(int fd, const StopRequest* stop, std::uint8_t* buffer,
                               std::uint32_t n, std::uint32_t& bytesRead,
                               Clock::time_point deadline) {
  const Clock::duration left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return true;
  short revents = 0;
  const int ready = PollOrStop(fd, POLLIN, left, stop, revents);
  if (ready == kStopRequested) {
    // The stop ends the wait, not the reading of what came meanwhile: an
    // answer already on the line tells what the board took.
    ReadMore(fd, buffer, n, bytesRead);
    return true;
  }
  if (ready < 0 && errno != EINTR) return bytesRead != 0;
  if (ready <= 0 || (revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return std::nullopt;
  // Whatever is still queued comes first; after it the line is dead.
  if (ReadMore(fd, buffer, n, bytesRead) > 0) {
    if (bytesRead == n) return true;
    return std::nullopt;
  }
  return bytesRead != 0;
}

}  // namespace

std::string MapPortName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  // Windows matches device names without regard to case, so settings files
  // brought from there may say "com3".
  if (name.size() > 3 && strncasecmp(name.c_str(), "COM", 3) == 0) {
    const std::string number = name.substr(3);
    if (number.size() <= 4 && number.find_first_not_of("0123456789") == std::string::npos &&
        number[0] != '0') {
      return "/dev/ttyS" + std::to_string(std::stoi(number) - 1);
    }
  }
  return "/dev/" + name;
}

int CSerialPort::Open(const std::string& portName, std::uint32_t rate,
                      std::string_view rateAsGiven) {
  failure_ = OpenFailure{};
  const std::string path = MapPortName(portName);
  failure_.device = portName.empty() ? "(no port named)" : path;
  if (m_bOpen == 1) return OpenFailed(OpenFailureKind::AlreadyOpen);
  const std::optional<speed_t> speed = IsStandardBaudRate(rate) ? TermiosSpeed(rate) : std::nullopt;
  if (!speed) {
    failure_.baud = rateAsGiven;
    return OpenFailed(OpenFailureKind::BaudNotSupported);
  }
  if (portName.empty() || portName.find('\0') != std::string::npos) {
    return OpenFailed(OpenFailureKind::NoSuchDevice);
  }

  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenFailed(ReasonForOpenError(errno, path, failure_));
  // Closes the descriptor of a failed open.
  const auto refuse = [&](OpenFailureKind kind) {
    ::close(fd);
    return OpenFailed(kind);
  };
  if (isatty(fd) != 1) return refuse(OpenFailureKind::NotSerialDevice);
  // flock makes a second opener fail at once, in this process or another;
  // TIOCEXCL alone lets two openers race. A program that holds the port
  // without either (a terminal program, cat) would take the board's
  // answers: it is looked for among the open descriptors.
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  failure_.users = FindPortUsers(path);
  if (!locked || !failure_.users.empty()) return refuse(OpenFailureKind::InUse);
  if (!IoctlOrUnsupported(fd, TIOCEXCL, nullptr)) return refuse(OpenFailureKind::InUse);
  const LineSetup setup = ConfigureLine(fd, *speed);
  if (setup == LineSetup::SpeedRefused) {
    failure_.baud = rateAsGiven;
    return refuse(OpenFailureKind::BaudNotSupported);
  }
  const int dtr = TIOCM_DTR;
  const int rts = TIOCM_RTS;
  if (setup != LineSetup::Done || tcflush(fd, TCIOFLUSH) != 0 ||
      !IoctlOrUnsupported(fd, TIOCMBIS, &dtr) || !IoctlOrUnsupported(fd, TIOCMBIC, &rts)) {
    failure_.systemText = std::strerror(errno);
    return refuse(OpenFailureKind::SystemError);
  }
  AskForLowLatency(fd);
  // Waits for an answer end a little before it is due; the default timer
  // slack (50 us) would let them end after it. Only the thread that opens
  // the port, the one that waits on it, is affected.
  prctl(PR_SET_TIMERSLACK, 1UL);

  fd_ = fd;
  baud_ = rate;
  readMultiplierMs_ = 2000 / rate + 1;
  readConstantMs_ = 2000000 / rate + 1;
  m_bOpen = 1;
  return 1;
}

int CSerialPort::Close() {
  if (m_bOpen != 1) return 0;
  m_bOpen = 0;
  // The exclusive flag outlives our descriptor on some terminals (a pty
  // whose other side stays open): release it so the next opener isn't
  // refused.
  ioctl(fd_, TIOCNXCL);
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) {
    if (message_) {
      message_("Port Closing Error.");
    } else {
      std::fputs("Port Closing Error.\n", stderr);
    }
    return 0;
  }
  return 1;
}

bool CSerialPort::ReadUntil(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& bytesRead,
                            Clock::time_point deadline) {
  bytesRead = 0;
  if (m_bOpen != 1) return false;
  if (n == 0) return true;
  for (;;) {
    const ssize_t got = ReadMore(fd_, buffer, n, bytesRead);
    if (got > 0) {
      if (bytesRead == n) return true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EIO: the device vanished or the pty's other side closed.
    if (got < 0 && errno != EAGAIN) return bytesRead != 0;
    if (const std::optional<bool> end = WaitToRead(fd_, stop_, buffer, n, bytesRead, deadline)) {
      return *end;
    }
  }
}

void CSerialPort::Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  if (m_bOpen != 1) return;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(10 * static_cast<std::uint64_t>(count) + 5000);
  while (written < count) {
    const ssize_t put = ::write(fd_, bytes + written, count - written);
    if (put > 0) {
      written += static_cast<std::uint32_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) return;
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return;
    short revents = 0;
    const int ready = PollOrStop(fd_, POLLOUT, left, stop_, revents);
    if (ready == kStopRequested) return;
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) return;
  }
  WaitUntilSent(deadline);
}

void CSerialPort::WaitUntilSent(Clock::time_point deadline) const {
  // A UART's driver queues what write() took; at 9600 baud a long packet
  // needs a quarter of a second on the line. Sleep for the time the queued
  // bytes need, then look again. A pseudo-terminal reports an empty queue.
  for (;;) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const auto now = Clock::now();
    if (now >= deadline) return;
    const auto need = std::chrono::microseconds(
        std::max<std::int64_t>(100, std::int64_t{queued} * 10 * 1'000'000 / baud_));
    const auto pause = std::min<Clock::duration>(need, deadline - now);
    if (stop_ == nullptr) {
      std::this_thread::sleep_for(pause);
      continue;
    }
    // Sleeps on the stop request alone: it wakes only for a stop.
    short revents = 0;
    if (PollOrStop(-1, 0, pause, stop_, revents) == kStopRequested) return;
  }
}

void CSerialPort::Purge(std::uint32_t flags) {
  if (m_bOpen != 1) return;
  const bool output = (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) != 0;
  const bool input = (flags & (PURGE_RXABORT | PURGE_RXCLEAR)) != 0;
  if (output && input) {
    tcflush(fd_, TCIOFLUSH);
  } else if (output) {
    tcflush(fd_, TCOFLUSH);
  } else if (input) {
    tcflush(fd_, TCIFLUSH);
  }
}

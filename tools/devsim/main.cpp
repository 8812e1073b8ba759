// pelwick-devsim: a simulated board whose boot loader listens on a
// pseudo-terminal. Prints the terminal's path as its first line, serves
// until SIGTERM, SIGINT or SIGHUP, then writes its dump and exits 0.
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "devsim_options.h"
#include "flash_dump.h"
#include "pty_link.h"
#include "symlink_guard.h"

namespace {

// How often a board without a host looks whether one has opened the
// terminal: the host's first bytes wait in the terminal meanwhile.
constexpr auto kIdlePoll = std::chrono::milliseconds(5);
// How long an emulating board stays awake around an answer.
constexpr auto kWatchAwake = std::chrono::microseconds(300);

timespec ToTimespec(DevsimClock::duration d) {
  if (d < DevsimClock::duration::zero()) d = DevsimClock::duration::zero();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

class Simulator {
 public:
  Simulator(const DevsimOptions& options, const BoardFlash& flash, PtyLink& pty, PacketLog& log,
            FlashDump& dump, int signals)
      : pty_(pty),
        board_(options, log, flash),
        dump_(dump),
        signals_(signals),
        emulating_(options.baud != 0 || options.latency.count() != 0) {}

  void Serve() {
    bool connected = false;
    while (!stopped_) {
      if (!pty_.HostConnected()) {
        pty_.TakeReopened();  // the board resets on this close anyway
        if (connected) OnHostClosed();
        connected = false;
        WaitFor(kIdlePoll, false);
        continue;
      }
      if (!connected) pty_.TakeReopened();  // the opening that connected it
      connected = true;
      WaitForWork(board_.NextDue());
      // A host that closed and reopened while this board wasn't looking
      // still gets a reset before its first byte is read.
      if (pty_.TakeReopened()) OnHostClosed();
      if (!ReadInput()) {
        OnHostClosed();
        connected = false;
        continue;
      }
      board_.SendDue([this](std::span<const std::uint8_t> bytes) {
        lastAnswer_ = DevsimClock::now();
        return pty_.WriteAll(bytes);
      });
    }
    board_.HostClosed();
    Dump();
  }

 private:
  // Waits for the next answer to fall due or for the host's next bytes. A
  // board on a real line sees a byte the moment it arrives and answers on
  // time; when the wire time is emulated, sleeping through those moments
  // would add the system's wake-up latency to every packet. So the last
  // stretch before an answer is due, and the moments after an answer while
  // the host's next packet is on its way, are watched without sleeping.
  void WaitForWork(std::optional<DevsimClock::time_point> due) {
    const DevsimClock::time_point now = DevsimClock::now();
    if (!emulating_) {
      WaitFor(due ? *due - now : std::chrono::hours(1), true);
    } else if (due && *due - now <= kWatchAwake) {
      // Yielding, not spinning hard: the system's workers that carry bytes
      // through the pseudo-terminal may need this core, and an answer held
      // up there arrives late however exactly it left.
      while (DevsimClock::now() < *due) {
        sched_yield();
      }
    } else if (due) {
      WaitFor(*due - now - kWatchAwake, true);
    } else if (now - lastAnswer_ < kWatchAwake) {
      sched_yield();
      WaitFor(DevsimClock::duration::zero(), true);
    } else {
      WaitFor(std::chrono::hours(1), true);
    }
  }

  // Sleeps until `timeout` passes, a signal ends the board, or (when
  // `input`) the host sends something or closes.
  void WaitFor(DevsimClock::duration timeout, bool input) {
    std::array<pollfd, 2> fds{{{signals_, POLLIN, 0}, {pty_.MasterFd(), POLLIN, 0}}};
    const timespec ts = ToTimespec(timeout);
    if (ppoll(fds.data(), input ? 2 : 1, &ts, nullptr) > 0 && (fds[0].revents & POLLIN)) {
      signalfd_siginfo info;
      if (read(signals_, &info, sizeof info) > 0) stopped_ = true;
    }
  }

  // Feeds what has arrived to the board; false when the host has closed.
  bool ReadInput() {
    std::array<std::uint8_t, 4096> buffer;
    for (;;) {
      const ssize_t got = pty_.ReadSome(buffer);
      if (got < 0) return false;
      if (got == 0) return true;
      board_.Receive(std::span(buffer.data(), static_cast<std::size_t>(got)), DevsimClock::now());
      dump_.Update(board_.Flash());
    }
  }

  void OnHostClosed() {
    board_.HostClosed();
    Dump();
  }

  void Dump() {
    if (!dump_.WriteWhole(board_.Flash())) {
      std::fprintf(stderr, "pelwick-devsim: cannot write %s\n", dump_.path().c_str());
    }
  }

  PtyLink& pty_;
  Board board_;
  FlashDump& dump_;
  int signals_;
  bool emulating_;
  DevsimClock::time_point lastAnswer_{};
  bool stopped_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = ParseDevsimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::fputs(kDevsimUsage, stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "pelwick-devsim: %s\n%s", parsed.error.c_str(), kDevsimUsage);
    return 2;
  }
  const DevsimOptions& options = *parsed.options;
  const DevsimClock::time_point start = DevsimClock::now();
  // Answers are timed to the microsecond when the line's wire time is
  // emulated; the default 50 µs timer slack would make every one late.
  prctl(PR_SET_TIMERSLACK, 1UL);

  // The ending signals are read from a descriptor, so the loop sees them
  // between two steps and can write its files.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signals = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) {
    std::perror("pelwick-devsim: signalfd");
    return 1;
  }

  std::optional<PtyLink> pty = PtyLink::Create();
  if (!pty) {
    std::perror("pelwick-devsim: cannot make a pseudo-terminal");
    return 1;
  }
  PacketLog log(options.logPath, start);
  if (!log.ok()) {
    std::fprintf(stderr, "pelwick-devsim: cannot open %s\n", options.logPath.c_str());
    return 1;
  }
  std::optional<BoardFlash> flash = BoardFlash{};
  if (!options.flashPath.empty()) flash = ReadFlashDump(options.flashPath);
  if (!flash) {
    std::fprintf(stderr, "pelwick-devsim: --flash %s: not a readable 128 KB flash dump\n",
                 options.flashPath.c_str());
    return 1;
  }
  // The dump exists from the start; a path that can't be written is
  // reported now rather than at the end.
  FlashDump dump(options.dumpPath);
  if (!dump.WriteWhole(*flash)) {
    std::fprintf(stderr, "pelwick-devsim: cannot write %s\n", options.dumpPath.c_str());
    return 1;
  }
  SymlinkGuard link;
  if (!options.link.empty() && !link.Make(options.link, pty->TerminalPath())) {
    std::fprintf(stderr, "pelwick-devsim: cannot make the link %s: %s\n", options.link.c_str(),
                 std::strerror(errno));
    return 1;
  }

  std::printf("%s\n", pty->TerminalPath().c_str());
  std::fflush(stdout);

  Simulator(options, *flash, *pty, log, dump, signals).Serve();
  return 0;
}

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "cli/interrupt.h"

// The handler touches only lock-free atomics and StopRequest::Request(),
// which writes one byte to a pipe: all async-signal-safe.

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

static_assert(std::atomic<StopRequest*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<StopRequest*> target{nullptr};
std::atomic<bool> caught{false};
struct sigaction previous[std::size(kSignals)];
bool installed[std::size(kSignals)] = {};

void OnSignal(int) {
  const int savedErrno = errno;
  caught = true;
  if (StopRequest* stop = target.load()) stop->Request();
  errno = savedErrno;
}

}  // namespace

InterruptStop::InterruptStop(StopRequest& stop) {
  caught = false;
  target = &stop;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // The handler runs once; the next signal does what it always does.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (sigaction(kSignals[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN) {
      continue;
    }
    installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

InterruptStop::~InterruptStop() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed[i]) sigaction(kSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
  target = nullptr;
}

bool InterruptStop::Caught() const {
  return caught.load();
}

#include <windows.h>

#include <atomic>

#include "cli/interrupt.h"

// Ctrl-C and Ctrl-Break reach a console program as control events, handled
// on a thread of their own; setting the stop request's event is safe there.

namespace {

std::atomic<StopRequest*> target{nullptr};
std::atomic<bool> caught{false};

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second one ends the program as it would have without the handler.
  if (caught.exchange(true)) return FALSE;
  if (StopRequest* stop = target.load()) stop->Request();
  return TRUE;
}

}  // namespace

InterruptStop::InterruptStop(StopRequest& stop) {
  caught = false;
  target = &stop;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptStop::~InterruptStop() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  target = nullptr;
}

bool InterruptStop::Caught() const {
  return caught.load();
}

#include <windows.h>

#include "serial/stop_request.h"

// A manual-reset event, signalled while the request is set, so every wait
// that watches it beside the line wakes at once. SetEvent may be called
// from the console's control handler, which runs on a thread of its own.

namespace {

HANDLE EventOf(std::intptr_t object) {
  return reinterpret_cast<HANDLE>(object);
}

}  // namespace

StopRequest::StopRequest() {
  const HANDLE event =
      CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr);
  if (event != nullptr) waitObject_ = reinterpret_cast<std::intptr_t>(event);
}

StopRequest::~StopRequest() {
  if (waitObject_ != kNoWaitObject) CloseHandle(EventOf(waitObject_));
}

void StopRequest::Request() noexcept {
  if (requested_.exchange(true) || waitObject_ == kNoWaitObject) return;
  SetEvent(EventOf(waitObject_));
}

void StopRequest::Clear() noexcept {
  requested_ = false;
  if (waitObject_ != kNoWaitObject) ResetEvent(EventOf(waitObject_));
}

#include <fcntl.h>
#include <unistd.h>

#include "serial/stop_request.h"

// A self-pipe: one byte in it while the request is set, so poll() on the
// read end wakes every wait at once.

namespace {

bool MakeNonBlockingPipe(int (&ends)[2]) {
  if (pipe(ends) != 0) return false;
  for (const int fd : ends) {
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 ||
        fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      close(ends[0]);
      close(ends[1]);
      return false;
    }
  }
  return true;
}

}  // namespace

StopRequest::StopRequest() {
  int ends[2];
  if (MakeNonBlockingPipe(ends)) {
    waitObject_ = ends[0];
    signalObject_ = ends[1];
  }
}

StopRequest::~StopRequest() {
  if (waitObject_ != kNoWaitObject) close(static_cast<int>(waitObject_));
  if (signalObject_ != kNoWaitObject) close(static_cast<int>(signalObject_));
}

void StopRequest::Request() noexcept {
  if (requested_.exchange(true) || signalObject_ == kNoWaitObject) return;
  const char byte = 1;
  // A full pipe already wakes every waiter; nothing else can fail here.
  [[maybe_unused]] const ssize_t put = write(static_cast<int>(signalObject_), &byte, 1);
}

void StopRequest::Clear() noexcept {
  requested_ = false;
  if (waitObject_ == kNoWaitObject) return;
  char bytes[16];
  while (read(static_cast<int>(waitObject_), bytes, sizeof bytes) > 0) {
  }
}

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
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
  }
}

StopRequest::~StopRequest() {
  if (readEnd_ >= 0) close(readEnd_);
  if (writeEnd_ >= 0) close(writeEnd_);
}

void StopRequest::Request() noexcept {
  if (requested_.exchange(true) || writeEnd_ < 0) return;
  const char byte = 1;
  // A full pipe already wakes every waiter; nothing else can fail here.
  [[maybe_unused]] const ssize_t put = write(writeEnd_, &byte, 1);
}

void StopRequest::Clear() noexcept {
  requested_ = false;
  if (readEnd_ < 0) return;
  char bytes[16];
  while (read(readEnd_, bytes, sizeof bytes) > 0) {
  }
}

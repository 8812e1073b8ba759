#pragma once

#include "serial/stop_request.h"

// While it lives, Ctrl-C (SIGINT) and SIGTERM request `stop` instead of
// ending the program, so the job ends at its next packet, says what the
// board holds and closes the port. A second signal of the same kind ends
// the program at once, as it would have without this.
//
// A signal that the program was started with ignored (a shell's background
// job without job control) stays ignored.
//
// The worker clears the request when a new session starts (Start does);
// Caught() tells whether a signal came at all, so a front end can request
// the stop again for a session that began after it. One lives at a time.
class InterruptStop {
 public:
  explicit InterruptStop(StopRequest& stop);
  ~InterruptStop();  // restores what the signals did before
  InterruptStop(const InterruptStop&) = delete;
  InterruptStop& operator=(const InterruptStop&) = delete;

  bool Caught() const;
};

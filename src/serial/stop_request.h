#pragma once

#include <atomic>

// A request to stop the work on the serial line, made from any thread (or a
// signal handler) and seen at once by whoever waits on the line.
//
// - The serial port's waits (a read for the answer, a write the line does
//   not take, the wait for sent bytes to leave) end early once it is set,
//   as if their time-out had come: a read gives the bytes that came so far,
//   a write the count written so far.
// - The download worker ends its session or Run step at the next packet
//   boundary, says what the board now holds and closes the port (see
//   engine/board_state.h).
//
// The request stays set until Clear(): whoever starts new work on the line
// (the Start and Run buttons) clears it first, so a stop is never lost to a
// worker that had not yet begun, and never carried into the next job. A
// request made at the very moment of a Clear() may be lost.
//
// Request() and Requested() are async-signal-safe, so a SIGINT handler may
// call them.
class StopRequest {
 public:
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  void Request() noexcept;
  void Clear() noexcept;
  bool Requested() const noexcept { return requested_.load(); }

  // What a wait adds to the set it waits on: a descriptor that is readable
  // while the request is set, or -1 when the system gave none (the request
  // is then seen only between waits).
  int WaitDescriptor() const noexcept { return readEnd_; }

 private:
  std::atomic<bool> requested_{false};
  int readEnd_ = -1;
  int writeEnd_ = -1;
};

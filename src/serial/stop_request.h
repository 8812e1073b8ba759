#pragma once

#include <atomic>
#include <cstdint>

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

  // What a wait adds to the set it waits on, signalled while the request is
  // set: a descriptor that is readable (POSIX) or an event object (Windows);
  // kNoWaitObject when the system gave none (the request is then seen only
  // between waits).
  static constexpr std::intptr_t kNoWaitObject = -1;
  std::intptr_t WaitObject() const noexcept { return waitObject_; }

 private:
  std::atomic<bool> requested_{false};
  std::intptr_t waitObject_ = kNoWaitObject;
  // What Request() signals through: the pipe's write end on POSIX; Windows
  // sets the event itself.
  std::intptr_t signalObject_ = kNoWaitObject;
};

#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// How often a console tells the wait for the boot loader: redrawn in place
// on a terminal, as a line of its own in a log.
inline constexpr std::chrono::milliseconds kWaitRedrawInterval = std::chrono::seconds(1);
inline constexpr std::chrono::milliseconds kWaitLineInterval = std::chrono::seconds(10);

// Calls back at a steady interval while something is awaited (the board's
// boot loader), on a thread of its own, with the whole seconds since Start.
// Stop only asks the thread to end, so that a caller may stop the ticker
// while holding a lock the callback takes; the thread is joined at the next
// Start and on destruction.
class WaitTicker {
 public:
  WaitTicker() = default;
  WaitTicker(const WaitTicker&) = delete;
  WaitTicker& operator=(const WaitTicker&) = delete;
  ~WaitTicker();

  void Start(std::chrono::milliseconds interval, std::function<void(int seconds)> tick);
  void Stop();

 private:
  void Join();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

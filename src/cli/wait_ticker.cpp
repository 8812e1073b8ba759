/*
 * Runs a callback on a worker thread at fixed deadlines; Start joins any earlier worker before it
 * clears the stop flag, which could otherwise keep that one running.
 */
#include "cli/wait_ticker.h"

WaitTicker::~WaitTicker() {
  Stop();
  Join();
}

void WaitTicker::Start(std::chrono::milliseconds interval, std::function<void(int seconds)> tick) {
  Stop();
  Join();
  stopping_ = false;
  thread_ = std::thread([this, interval, tick = std::move(tick)] {
    const auto start = std::chrono::steady_clock::now();
    auto next = start + interval;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::steady_clock::now() - start);
      // Released during the callback, so Stop need not wait for a tick to finish.
      lock.unlock();
      tick(static_cast<int>(seconds.count()));
      lock.lock();
      // Counted from the last deadline, so the time a tick takes does not add up.
      next += interval;
    }
  });
}

void WaitTicker::Stop() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
}

void WaitTicker::Join() {
  if (thread_.joinable()) thread_.join();
}

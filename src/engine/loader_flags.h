#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "serial/stop_request.h"

// Values of m_nAutoMode: interactive, unattended, and unattended with the
// Run step to be taken now.
inline constexpr int kAutoModeInteractive = 0;
inline constexpr int kAutoModeUnattended = 1;
inline constexpr int kAutoModeRunNow = 3;

// How long a front end waits for the worker to finish its session and any
// Run step after the end code is known.
inline constexpr std::chrono::seconds kWindDownLimit{10};

// The window's flags that the worker polls. The window owns this object;
// the worker references it. Whoever changes a flag calls Wake() so an idle
// worker sees the change at once.
class LoaderFlags {
 public:
  std::atomic<int> m_bRunRequest{0};
  std::atomic<int> m_bActive{0};
  std::atomic<int> m_bProbe{0};
  std::atomic<int> m_bStarted{0};
  std::atomic<int> m_bFlashRequest{0};
  std::atomic<int> m_nAutoMode{kAutoModeInteractive};
  // Stops the session or Run step in progress (serial/stop_request.h).
  // Whoever sets the flags for new work clears it first.
  StopRequest stop;

  void Wake() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }

  // Blocks until `ready()` holds (checked under the lock after every Wake)
  // or `quit` is set.
  template <typename Ready>
  void WaitUntil(Ready ready, const std::atomic<bool>& quit) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return quit.load() || ready(); });
  }

  // As WaitUntil, but gives up after `timeout`.
  template <typename Ready, typename Rep, typename Period>
  void WaitFor(Ready ready, const std::atomic<bool>& quit,
               std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return quit.load() || ready(); });
  }

  // What Start does: a fresh probe-and-job session. The caller then wakes
  // the worker.
  void RequestSession() {
    stop.Clear();
    m_bFlashRequest = 0;
    m_bStarted = 1;
    m_bActive = 1;
    m_bProbe = 1;
  }

  // Waits, at most `limit`, until the worker has ended its session and any
  // Run step that follows it.
  template <typename Rep, typename Period>
  void WaitForWindDown(std::chrono::duration<Rep, Period> limit) {
    const std::atomic<bool> never{false};
    WaitFor(
        [this] {
          return m_bActive.load() == 0 && m_bRunRequest.load() == 0 &&
                 m_nAutoMode.load() != kAutoModeRunNow;
        },
        never, limit);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

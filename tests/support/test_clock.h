/*
 * Measures elapsed time on a steady clock, which changes of the system time do not move.
 */
#pragma once

#include <chrono>

using TestClock = std::chrono::steady_clock;

inline double MillisecondsSince(TestClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TestClock::now() - start).count();
}

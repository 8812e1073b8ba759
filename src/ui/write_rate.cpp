/*
 * Gives the average rate since the start, and the time left at that rate.
 */
#include "ui/write_rate.h"

#include <cmath>
#include <cstdio>

std::string WriteRateText(std::uint32_t written, std::uint32_t total, double seconds) {
  if (written == 0 || seconds <= 0) return {};
  const double bytesPerSecond = written / seconds;
  // The counts are unsigned: written above total would wrap to a huge rest, so it becomes 0.
  const std::uint32_t rest = total > written ? total - written : 0;
  // Rounded up: "0 s left" only once nothing is left.
  const auto secondsLeft = static_cast<long long>(std::ceil(rest / bytesPerSecond));
  char text[64];
  std::snprintf(text, sizeof text, "%.1f kbit/s, %lld s left", bytesPerSecond * 8 / 1000,
                secondsLeft);
  return text;
}

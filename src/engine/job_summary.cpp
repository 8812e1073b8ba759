/*
 * Words a finished job's result: JobSummaryLine turns the elapsed milliseconds into seconds and
 * leaves size and rate to TransferFigures.
 */
#include "engine/job_summary.h"

#include <algorithm>
#include <cstdio>

std::string TransferFigures(std::uint32_t bytes, double seconds) {
  // Kilobits of 1000 bits: 3168 bytes in 0.9 s are 25344 bits, so 28.16, shown as 28.2.
  const double kbits = seconds > 0 ? bytes * 8 / seconds / 1000 : 0;
  char figures[64];
  std::snprintf(figures, sizeof figures, "%u bytes in %.1f s (%.1f kbit/s)", bytes, seconds, kbits);
  return figures;
}

std::string JobSummaryLine(std::string_view file, std::uint32_t bytes,
                           std::chrono::milliseconds elapsed, bool wrote, bool verified) {
  // A job finished within the clock's resolution still gets a finite rate.
  const double seconds = static_cast<double>(std::max<std::int64_t>(elapsed.count(), 1)) / 1000.0;
  std::string line(file);
  line += wrote ? ": wrote " : ": verified ";
  line += TransferFigures(bytes, seconds);
  if (wrote && verified) line += ", verified";
  return line;
}

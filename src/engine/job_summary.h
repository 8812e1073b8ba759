#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The line that sums up a job that succeeded, e.g.
// "app.hex: wrote 3168 bytes in 0.9 s (28.2 kbit/s), verified"; a job that
// only verified reads "app.hex: verified 3168 bytes in ...".
std::string JobSummaryLine(std::string_view file, std::uint32_t bytes,
                           std::chrono::milliseconds elapsed, bool wrote, bool verified);

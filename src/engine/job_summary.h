#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// How much a job moved and how fast: "3168 bytes in 0.9 s (28.2 kbit/s)";
// a time of 0 gives a rate of 0.
std::string TransferFigures(std::uint32_t bytes, double seconds);

// The line that sums up a job that succeeded, e.g.
// "app.hex: wrote 3168 bytes in 0.9 s (28.2 kbit/s), verified"; a job that
// only verified reads "app.hex: verified 3168 bytes in ...".
std::string JobSummaryLine(std::string_view file, std::uint32_t bytes,
                           std::chrono::milliseconds elapsed, bool wrote, bool verified);

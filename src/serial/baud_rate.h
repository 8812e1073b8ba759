#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A Baud setting: a positive decimal number (digits only) that is one of
// the standard rates (50 to 4000000 bits per second); anything else gives
// nothing.
std::optional<std::uint32_t> ParseBaudRate(const std::string& text);

// Whether `rate` is one of the standard rates.
bool IsStandardBaudRate(std::uint32_t rate);

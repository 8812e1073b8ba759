#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

// The termios constant for one of the standard rates of ParseBaudRate.
std::optional<speed_t> TermiosSpeed(std::uint32_t bitsPerSecond);

#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

struct BaudRate {
  std::uint32_t value;  // bits per second
  speed_t speed;        // the termios constant for it
};

// A Baud setting: a positive decimal number (digits only) that is one of
// the standard termios speeds; anything else gives nothing.
std::optional<BaudRate> ParseBaudRate(const std::string& text);

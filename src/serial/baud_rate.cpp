#include "serial/baud_rate.h"

#include <algorithm>
#include <array>

namespace {

// The rates every platform's serial driver is asked for by number; the
// termios constants for them are the POSIX side's business.
constexpr std::array<std::uint32_t, 30> kStandardRates{
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000,
};

}  // namespace

std::optional<std::uint32_t> ParseBaudRate(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const std::size_t first = text.find_first_not_of('0');
  // More than 7 significant digits is beyond every rate and would overflow.
  if (first == std::string::npos || text.size() - first > 7) return {};
  const auto value = static_cast<std::uint32_t>(std::stoul(text.substr(first)));
  if (!IsStandardBaudRate(value)) return {};
  return value;
}

bool IsStandardBaudRate(std::uint32_t rate) {
  return std::find(kStandardRates.begin(), kStandardRates.end(), rate) != kStandardRates.end();
}

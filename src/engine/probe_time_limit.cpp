#include "engine/probe_time_limit.h"

#include <cstdlib>
#include <ostream>

namespace {

// Long enough to reset a board by hand, short enough for a build script.
constexpr std::chrono::seconds kDefaultProbeTimeLimit{60};

}  // namespace

std::chrono::milliseconds UnattendedProbeTimeLimit(std::ostream& err) {
  const char* text = std::getenv("PELWICK_PROBE_TIMEOUT");
  if (text == nullptr || *text == '\0') {
    return kDefaultProbeTimeLimit;
  }
  char* end = nullptr;
  const unsigned long seconds = std::strtoul(text, &end, 10);
  if (*end != '\0' || text[0] == '-') {
    err << "PELWICK_PROBE_TIMEOUT is not a number of seconds: waiting "
        << kDefaultProbeTimeLimit.count() << " s for the board.\n";
    return kDefaultProbeTimeLimit;
  }
  return std::chrono::seconds(seconds);
}

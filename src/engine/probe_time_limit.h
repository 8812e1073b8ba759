#pragma once

#include <chrono>
#include <iosfwd>

// How long an unattended run waits for a board that never sends its ID
// string: PELWICK_PROBE_TIMEOUT seconds (0 waits without limit), 60 s when
// it is not set. A value that is not a number is reported on `err`.
std::chrono::milliseconds UnattendedProbeTimeLimit(std::ostream& err);

#pragma once

#include <cstdint>
#include <string>

// The text beside the progress bar while the board is written: the rate so
// far and the time the rest takes at that rate, e.g. "28.2 kbit/s, 12 s
// left". Empty until there is a rate to tell (nothing written yet, or no
// time gone).
std::string WriteRateText(std::uint32_t written, std::uint32_t total, double seconds);

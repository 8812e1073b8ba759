#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Byte strings as the wire tests spell them.
std::vector<std::uint8_t> Bytes(const std::string& text);
// "07 0E 06" and "070E06" alike.
std::vector<std::uint8_t> FromHex(const std::string& hex);

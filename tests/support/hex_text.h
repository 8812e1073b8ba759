#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// A scratch file in a folder of this test program's own, removed when the
// program ends (ctest runs each case in a program of its own, side by side).
inline std::string ScratchPath(const std::string& name) {
  static const TempDir dir;
  return dir.File(name);
}

// One Intel HEX record line (with its line end) of `type` holding `data`.
inline std::string Record(std::uint16_t offset, const std::vector<std::uint8_t>& data,
                          std::uint8_t type = 0) {
  unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
  char text[600];
  int n = std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                        offset, type);
  for (const auto byte : data) {
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%02X", byte);
    sum += byte;
  }
  std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%02X\n",
                (0x100 - (sum & 0xFF)) & 0xFF);
  return text;
}

// An extended linear address record setting the upper 16 address bits.
inline std::string Extended(std::uint16_t upper) {
  return Record(0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)}, 4);
}

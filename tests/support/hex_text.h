#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A scratch file of the running test's own, `name` set after the test's
// name: ctest runs the cases of one program side by side.
inline std::string ScratchPath(const std::string& name) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = std::string(test->test_suite_name()) + "." + test->name() + ".";
  std::replace(prefix.begin(), prefix.end(), '/', '_');
  return testing::TempDir() + prefix + name;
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

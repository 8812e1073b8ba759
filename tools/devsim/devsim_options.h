#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What the simulated board was asked to be, from its command line.
struct DevsimOptions {
  std::string link;
  std::string id = "TOLM3107 Rev.  I 3";
  std::string logPath;
  std::string dumpPath;
  // Command letter -> the packet numbers (1-based, per command) to refuse.
  std::map<char, std::set<std::uint64_t>> refuse;
  std::uint64_t silentFrom = 0;  // 0: never
  bool asleep = false;           // answers nothing, not even a probe
  std::optional<std::string> noise;
  std::size_t split = 0;  // 0: the ID goes in one write
  std::chrono::milliseconds splitDelay{300};
  std::chrono::milliseconds late{0};
  std::uint32_t baud = 0;  // 0: no wire-time emulation
  // A USB serial adapter's answer latency: every answer leaves this much
  // after its wire time.
  std::chrono::microseconds latency{0};
  std::uint64_t dropAnswer = 0;   // the answer to this packet (1-based) is lost once; 0: none
  std::uint64_t extraAnswer = 0;  // this packet (1-based) is answered twice; 0: none
  std::string flashPath;          // the flash to start with, as a dump holds it; "": erased
};

struct ParsedOptions {
  std::optional<DevsimOptions> options;  // empty on a usage error
  std::string error;                     // why, when empty
  bool help = false;
};

ParsedOptions ParseDevsimOptions(const std::vector<std::string>& args);

extern const char* const kDevsimUsage;

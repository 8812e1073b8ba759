#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e/hex_file.h"

// How a file of the guard is written out: the same records can take many
// shapes a build tool or an editor gives them.
struct HexShape {
  bool romBased = false;        // addresses from the part's ROM start (0x80000), not from 0
  bool segmentRecords = false;  // upper bits by extended segment (02) records, not linear (04)
  bool lowerCase = false;       // hex digits in lower case
  bool crlf = false;            // lines end with CR LF
};

// The file as Intel HEX text in `shape`.
std::string GuardHexText(const std::vector<HexRec>& records, const HexShape& shape);

// One board of a run: the simulated board's options, faults included.
struct GuardBoard {
  std::vector<std::string> options;
};

// A board killed while the job runs.
struct GuardKill {
  std::size_t board = 0;
  std::uint32_t afterMs = 0;
};

// One randomized job, all of it derived from `seed`: the file, the flags of
// pelwick-cli write, the boards with their faults, and an earlier job of
// another file when the job checks only the changed pages.
struct GuardRun {
  std::uint64_t seed = 0;
  std::vector<HexRec> records;
  std::vector<HexRec> earlier;  // flashed first, when not empty
  HexShape shape;
  std::string baud;
  std::vector<std::string> flags;  // for the job, after the ports
  std::vector<GuardBoard> boards;
  std::optional<GuardKill> kill;
  // The time the job may take at most, with all its faults: past it the run
  // counts as hung.
  std::uint32_t limitMs = 0;
};

GuardRun MakeGuardRun(std::uint64_t seed);

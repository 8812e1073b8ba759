#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// What a job log holds, summed up: boards that ended well and that failed,
// by day and by the file's hash, the serial numbers given, and the failures
// by end code.
struct LogSummary {
  struct Tally {
    int ok = 0;
    int failed = 0;
  };
  struct FileTally {
    Tally boards;
    std::string path;  // the path the last line named the file by
  };
  struct Failure {
    int boards = 0;
    std::string meaning;
  };

  Tally boards;
  std::map<std::string, Tally> days;       // "2026-12-18"
  std::map<std::string, FileTally> files;  // by SHA-256
  std::map<int, Failure> failures;         // by end code
  int serialsGiven = 0;
  std::optional<std::uint64_t> lowestSerial;
  std::optional<std::uint64_t> highestSerial;
  int serialsRepeated = 0;  // numbers found on more than one line
  int unreadableLines = 0;  // lines that are not a job's record
};

// Sums up the log's `content`, one JSON object a line.
LogSummary SummarizeJobLog(std::string_view content);

// The summary as tables for a person.
std::string LogSummaryText(const LogSummary& summary);
// The summary as one JSON object, without a line break.
std::string LogSummaryJson(const LogSummary& summary);

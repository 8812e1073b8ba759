#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// One line of the job log: what one board's job was, where, from which file
// and how it ended. Written as one JSON object; fields that are not known
// (a port that is no USB adapter, a board that never answered) are left out.
struct JobLogEntry {
  std::chrono::system_clock::time_point time;  // when the job ended
  std::string host;
  std::string version;
  std::string command;  // "write"
  std::string port;     // the device path
  std::string portById;
  std::string portSerial;  // the USB adapter's serial number
  std::string boardId;
  std::string part;
  std::string filePath;
  std::string fileFormat;
  std::uint64_t fileBytes = 0;
  std::string fileSha256;
  std::optional<int> pagesChecked;  // --only-changed
  int pagesUnchanged = 0;
  int pagesErased = 0;
  int pagesWritten = 0;
  int pagesVerified = 0;
  int resent = 0;
  std::optional<std::uint64_t> serial;  // the number the board was given
  int status = 0;
  std::string meaning;  // what the end code means
  double seconds = 0;
};

// "2026-12-18T01:30:06.123Z".
std::string UtcTimeText(std::chrono::system_clock::time_point time);

// The entry as one JSON object, ending with a line break.
std::string JobLogLine(const JobLogEntry& entry);

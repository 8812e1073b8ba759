#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "frame_parser.h"

// The packet log: one line per packet received, appended and flushed as it
// is written:
//   <cmd> <address, 8 hex digits> <data hex, or -> <answer, 2 hex digits, or --> <t_in_us>
//   <t_out_us>
class PacketLog {
 public:
  // No file when `path` is empty; then lines go nowhere.
  PacketLog(const std::string& path, DevsimClock::time_point start);
  bool ok() const { return path_.empty() || static_cast<bool>(out_); }

  // `answer` is empty when the board stayed silent; `answered` is when the
  // answer was written.
  void Add(const ReceivedPacket& packet, std::optional<std::uint8_t> answer,
           DevsimClock::time_point answered);

  static std::string FormatLine(const ReceivedPacket& packet, std::optional<std::uint8_t> answer,
                                std::int64_t inUs, std::int64_t outUs);

 private:
  std::string path_;
  std::ofstream out_;
  DevsimClock::time_point start_;
};

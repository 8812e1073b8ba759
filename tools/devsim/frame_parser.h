#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

using DevsimClock = std::chrono::steady_clock;

// One framed packet as it came off the line: 07 0E, length, the `length`
// bytes from the command on, and the checksum.
struct ReceivedPacket {
  std::uint8_t length = 0;
  std::vector<std::uint8_t> body;  // command, address (4), data
  bool checksumOk = false;
  DevsimClock::time_point firstByte;
  DevsimClock::time_point lastByte;

  std::size_t WireBytes() const { return 4u + length; }
  // Meaningful only when the body holds at least the command and address.
  bool WellFormed() const { return checksumOk && body.size() >= 5; }
  char Command() const { return static_cast<char>(body.at(0)); }
  std::uint32_t Address() const;
  std::vector<std::uint8_t> Data() const;
};

// What one byte completed: nothing, a probe byte outside a packet, or a
// whole packet.
struct FrameEvent {
  bool probe = false;
  std::optional<ReceivedPacket> packet;
};

// Splits the incoming byte stream into probe bytes and packets. Bytes that
// are neither (line noise, a lone start byte) are dropped.
class FrameParser {
 public:
  FrameEvent Feed(std::uint8_t byte, DevsimClock::time_point when);
  void Reset() { *this = FrameParser{}; }

 private:
  enum class State { Idle, Start2, Length, Body };
  State state_ = State::Idle;
  ReceivedPacket current_;
  std::size_t remaining_ = 0;
  std::uint8_t sum_ = 0;
};

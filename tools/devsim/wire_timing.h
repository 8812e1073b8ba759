#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "frame_parser.h"

// When the board's answers may leave: not before the bytes that led to them
// could have crossed a real 8N1 line at the emulated rate (10 bit times a
// byte) and the adapter's latency has passed, and not before the configured
// lateness.
class WireTiming {
 public:
  WireTiming(std::uint32_t baud, std::chrono::milliseconds late, std::chrono::microseconds latency)
      : baud_(baud), late_(late), latency_(latency) {}

  // The time `bytes` bytes take on the line; zero without emulation.
  DevsimClock::duration WireTime(std::size_t bytes) const;

  // The answer byte to `packet`: the packet and the answer on the line,
  // counted from the packet's first byte, then the latency; the lateness
  // counts from its last byte.
  DevsimClock::time_point AnswerDue(const ReceivedPacket& packet) const;

  // The ID (or noise) of `length` bytes: the probe byte and the text on the
  // line, counted from the probe's arrival, then the latency.
  DevsimClock::time_point IdDue(DevsimClock::time_point probe, std::size_t length) const;

 private:
  std::uint32_t baud_;
  std::chrono::milliseconds late_;
  std::chrono::microseconds latency_;
};

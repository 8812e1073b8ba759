#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/board_state.h"
#include "engine/loader_window.h"

// The packet that ended a job, as the flag form tells it: whether the
// board refused it or never answered, which the worker's own message does
// not tell apart.
struct FailedPacket {
  char command = 0;
  std::uint32_t address = 0;
  int length = 0;        // data bytes
  bool answered = true;  // refused; false: no answer came in time
};

// What a failed erase or write pass told, for standard error and the JSON
// result: "the board refused the write at 0x00130 (16 bytes); the board
// holds part of the file: write it again", or "no answer from the board
// after the write at 0x00130 (16 bytes): check the cable and baud rate;
// ...". `bytesAccepted` are the data bytes of the writes the board took
// before. nullopt for another packet or pass.
struct PacketFailureText {
  std::string text;
  BoardState board = BoardState::Untouched;
};
std::optional<PacketFailureText> DescribeFailure(const FailedPacket& packet, JobPass pass,
                                                 std::uint32_t bytesAccepted);

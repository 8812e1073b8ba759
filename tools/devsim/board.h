#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "board_flash.h"
#include "devsim_options.h"
#include "frame_parser.h"
#include "packet_log.h"
#include "wire_timing.h"

// The simulated boot loader: waits for the probe byte, answers it with its
// ID string, then executes framed packets against its flash and answers
// each with one byte. Answers are queued with the time they may leave;
// the caller writes them out when they are due.
class Board {
 public:
  // Writes bytes to the host; false when they couldn't be written.
  using Writer = std::function<bool(std::span<const std::uint8_t>)>;

  // The flash starts as `flash`.
  Board(const DevsimOptions& options, PacketLog& log, const BoardFlash& flash);

  // Bytes that arrived from the host at `when`.
  void Receive(std::span<const std::uint8_t> bytes, DevsimClock::time_point when);
  // The host closed the port: answers not yet sent are dropped (logged as
  // silent) and the board resets.
  void HostClosed();
  // When the next queued output is due, if anything is queued.
  std::optional<DevsimClock::time_point> NextDue() const;
  // Writes, in order, everything due by now and logs the packets answered.
  void SendDue(const Writer& write);

  BoardFlash& Flash() { return flash_; }

 private:
  struct Outgoing {
    DevsimClock::time_point due;
    std::vector<std::uint8_t> bytes;       // empty for a packet left unanswered
    std::optional<ReceivedPacket> packet;  // the packet answered, for the log
  };

  void OnProbe(DevsimClock::time_point when);
  void OnPacket(ReceivedPacket packet);
  // Applies a well-formed packet and gives its answer byte.
  std::uint8_t Execute(const ReceivedPacket& packet);
  std::uint8_t Verify(std::uint32_t address, const std::vector<std::uint8_t>& data);
  void Enqueue(DevsimClock::time_point due, std::vector<std::uint8_t> bytes,
               std::optional<ReceivedPacket> packet);
  void Reset();

  const DevsimOptions& options_;
  PacketLog& log_;
  WireTiming timing_;
  BoardFlash flash_;
  FrameParser parser_;
  std::deque<Outgoing> queue_;

  bool waitingForProbe_ = true;
  bool noiseArmed_ = false;
  bool silent_ = false;
  std::uint64_t packets_ = 0;                            // all packets, for --silent-from
  std::map<char, std::uint64_t> perCommand_;             // for --refuse
  std::optional<std::array<std::uint8_t, 4>> lastWord_;  // from the last-word packet
};

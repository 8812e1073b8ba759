/*
 * Feed is a state machine that takes one byte per call and keeps its place between calls. It
 * collects a packet's body and running sum, and hands the packet over with its last byte, even
 * when the checksum is wrong.
 */
#include "frame_parser.h"

namespace {

constexpr std::uint8_t kStart1 = 0x07;
constexpr std::uint8_t kStart2 = 0x0E;
constexpr std::uint8_t kProbe = 0x08;

}  // namespace

std::uint32_t ReceivedPacket::Address() const {
  std::uint32_t address = 0;
  for (std::size_t i = 1; i < 5 && i < body.size(); ++i) address = (address << 8) | body[i];
  return address;
}

std::vector<std::uint8_t> ReceivedPacket::Data() const {
  if (body.size() <= 5) return {};
  return {body.begin() + 5, body.end()};
}

FrameEvent FrameParser::Feed(std::uint8_t byte, DevsimClock::time_point when) {
  FrameEvent event;
  switch (state_) {
    case State::Start2:
      if (byte == kStart2) {
        state_ = State::Length;
        break;
      }
      // The byte after a lone 07 is judged afresh, so 07 07 0E still starts a packet.
      state_ = State::Idle;
      [[fallthrough]];
    case State::Idle:
      if (byte == kStart1) {
        current_ = ReceivedPacket{};
        current_.firstByte = when;
        state_ = State::Start2;
      } else if (byte == kProbe) {
        event.probe = true;
      }
      break;
    case State::Length:
      current_.length = byte;
      sum_ = byte;
      // Length 0 leaves just the checksum to come.
      remaining_ = static_cast<std::size_t>(byte) + 1;  // the body and the checksum
      state_ = State::Body;
      break;
    case State::Body:
      sum_ = static_cast<std::uint8_t>(sum_ + byte);
      if (--remaining_ > 0) {
        current_.body.push_back(byte);
        break;
      }
      // Length, body and checksum must add up to 0 modulo 256: 01 + 52 + AD = 0x100 passes.
      current_.checksumOk = sum_ == 0;
      current_.lastByte = when;
      event.packet = std::move(current_);
      current_ = ReceivedPacket{};
      state_ = State::Idle;
      break;
  }
  return event;
}

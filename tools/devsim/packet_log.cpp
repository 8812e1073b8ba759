/*
 * Formats each packet and its answer as one line of text and appends it to the log. Times are
 * microseconds counted from the start point given to the constructor.
 */
#include "packet_log.h"

#include <cstdio>

namespace {

void AppendHex(std::string& to, std::uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  to += kDigits[byte >> 4];
  to += kDigits[byte & 0x0F];
}

}  // namespace

PacketLog::PacketLog(const std::string& path, DevsimClock::time_point start)
    : path_(path), start_(start) {
  if (!path_.empty()) out_.open(path_, std::ios::app);
}

std::string PacketLog::FormatLine(const ReceivedPacket& packet, std::optional<std::uint8_t> answer,
                                  std::int64_t inUs, std::int64_t outUs) {
  std::string line;
  // '?' stands for a bad checksum or a body under five bytes. Testing that first also keeps
  // Command() from throwing on an empty body. Address and data are still printed from whatever
  // arrived.
  line += packet.WellFormed() ? packet.Command() : '?';
  char address[16];
  std::snprintf(address, sizeof address, " %08X ", packet.Address());
  line += address;
  const std::vector<std::uint8_t> data = packet.Data();
  if (data.empty()) line += '-';
  for (const std::uint8_t byte : data) AppendHex(line, byte);
  line += ' ';
  if (answer) {
    AppendHex(line, *answer);
  } else {
    line += "--";
  }
  line += ' ' + std::to_string(inUs) + ' ' + std::to_string(outUs);
  return line;
}

void PacketLog::Add(const ReceivedPacket& packet, std::optional<std::uint8_t> answer,
                    DevsimClock::time_point answered) {
  if (path_.empty()) return;
  const auto us = [this](DevsimClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - start_).count();
  };
  // With no answer the last field is 0 and `answered` is not looked at.
  out_ << FormatLine(packet, answer, us(packet.firstByte), answer ? us(answered) : 0) << '\n';
  out_.flush();
}

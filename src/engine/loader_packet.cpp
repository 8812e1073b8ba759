/*
 * Frames commands for the boot loader as byte packets and takes framed packets apart again for a
 * log. The named builders only choose a command, an address field and data; FormLoaderPacket does
 * the framing for them all, so the length and checksum rules live in one place. ReadPacketFields
 * relies on the same byte positions, so a change to the layout must be made on both sides.
 */
#include "engine/loader_packet.h"

namespace {

// Where the fields stand in a framed packet, and the bytes around its data:
// 07 0E, length, command, four address bytes; the checksum after the data.
constexpr std::size_t kCommandAt = 3;
constexpr std::size_t kAddressAt = 4;
constexpr std::size_t kDataAt = 8;
constexpr std::size_t kFramingBytes = kDataAt + 1;

}  // namespace

std::optional<PacketFields> ReadPacketFields(const LoaderPacket& packet) {
  // Besides turning away the empty packet, this keeps the subtraction of kFramingBytes below from
  // wrapping round.
  if (packet.size < kFramingBytes || packet.size > packet.bytes.size()) {
    return std::nullopt;
  }
  const auto& b = packet.bytes;
  PacketFields fields;
  fields.command = static_cast<char>(b[kCommandAt]);
  fields.address = static_cast<std::uint32_t>(b[kAddressAt]) << 24 |
                   static_cast<std::uint32_t>(b[kAddressAt + 1]) << 16 |
                   static_cast<std::uint32_t>(b[kAddressAt + 2]) << 8 | b[kAddressAt + 3];
  // The checksum is left out: a packet of 13 bytes has 13 - 9 = 4 data bytes, from offset 8.
  fields.data = std::span(b).subspan(kDataAt, packet.size - kFramingBytes);
  return fields;
}

LoaderPacket FormLoaderPacket(char command, std::uint32_t address,
                              std::span<const std::uint8_t> data) {
  LoaderPacket packet;
  if (data.size() > kMaxPacketData) return packet;
  auto& b = packet.bytes;
  // Counts the command, the four address bytes and the data, but not itself or the checksum: 16
  // data bytes give 21, and the 250 allowed give 255, the most one byte holds.
  const auto length = static_cast<std::uint8_t>(5 + data.size());
  b[0] = 0x07;
  b[1] = 0x0E;
  b[2] = length;
  b[3] = static_cast<std::uint8_t>(command);
  b[4] = static_cast<std::uint8_t>(address >> 24);
  b[5] = static_cast<std::uint8_t>(address >> 16);
  b[6] = static_cast<std::uint8_t>(address >> 8);
  b[7] = static_cast<std::uint8_t>(address);
  std::size_t at = 8;
  for (const std::uint8_t byte : data) b[at++] = byte;
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < at; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
  // Makes the bytes from the length through the checksum add up to 0 modulo 256. A mass erase sums
  // 06 + 45 + 00 to 4B, so its checksum is B5.
  b[at++] = static_cast<std::uint8_t>(-sum);
  packet.size = at;
  return packet;
}

LoaderPacket MassErasePacket() {
  const std::uint8_t data[] = {kMassEraseMode};
  return FormLoaderPacket(kEraseCommand, 0, data);
}

LoaderPacket PageErasePacket(std::uint32_t pageOffset) {
  const std::uint8_t data[] = {kPageEraseMode};
  return FormLoaderPacket(kEraseCommand, pageOffset, data);
}

LoaderPacket WritePacket(std::uint32_t address, std::span<const std::uint8_t> data) {
  return FormLoaderPacket(kWriteCommand, address, data);
}

LoaderPacket VerifyLastWordPacket(const std::uint8_t (&lastWord)[4]) {
  return FormLoaderPacket(kVerifyCommand, kLastWordAddress, lastWord);
}

LoaderPacket VerifySignaturePacket(std::uint32_t pageOffset, std::uint32_t signature) {
  // Low byte first, unlike the address field: 0x11223344 goes out as 44 33 22 11.
  const std::uint8_t data[] = {
      static_cast<std::uint8_t>(signature), static_cast<std::uint8_t>(signature >> 8),
      static_cast<std::uint8_t>(signature >> 16), static_cast<std::uint8_t>(signature >> 24)};
  return FormLoaderPacket(kVerifyCommand, pageOffset, data);
}

LoaderPacket RunPacket(std::uint32_t address) {
  return FormLoaderPacket(kRunCommand, address, {});
}

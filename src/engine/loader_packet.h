#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

inline constexpr std::uint8_t kProbeByte = 0x08;
inline constexpr std::uint8_t kAnswerAccept = 0x06;
inline constexpr std::size_t kMaxPacketData = 250;

// What a packet, or an exchange of packets, gave: accepted (the board
// answered 0x06), or failed (the board refused it, or no answer came in
// time). A packet's own report tells the two failures apart (Unanswered
// for the second); an exchange gives Failed for either.
enum class PacketResult { Accepted, Failed, Unanswered };

// One framed boot-loader packet: 07 0E, length, command, address (MSB
// first), data, checksum.
struct LoaderPacket {
  std::array<std::uint8_t, 4 + 5 + kMaxPacketData> bytes{};
  std::size_t size = 0;  // bytes on the wire
};

// The command byte of each packet the boot loader takes.
inline constexpr char kEraseCommand = 'E';
inline constexpr char kWriteCommand = 'W';
inline constexpr char kVerifyCommand = 'V';
inline constexpr char kRunCommand = 'R';
// The erase packet's one data byte: the whole flash, or the page addressed.
inline constexpr std::uint8_t kMassEraseMode = 0x00;
inline constexpr std::uint8_t kPageEraseMode = 0x01;

// The address field of the verify packet that carries a page's last word:
// a mark for the boot loader, not a place in the flash.
inline constexpr std::uint32_t kLastWordAddress = 0x80000000u;

// What a framed packet says, read back from its bytes for a log. `data`
// points into the packet.
struct PacketFields {
  char command = 0;
  std::uint32_t address = 0;
  std::span<const std::uint8_t> data;
};

// The fields of `packet`; nothing for a packet too short to be framed (an
// empty one).
std::optional<PacketFields> ReadPacketFields(const LoaderPacket& packet);

// `data` holds at most kMaxPacketData bytes; more can't be framed and gives
// an empty packet (size 0), which the link fails without sending.
LoaderPacket FormLoaderPacket(char command, std::uint32_t address,
                              std::span<const std::uint8_t> data);
LoaderPacket MassErasePacket();
LoaderPacket PageErasePacket(std::uint32_t pageOffset);
LoaderPacket WritePacket(std::uint32_t address, std::span<const std::uint8_t> data);
LoaderPacket VerifyLastWordPacket(const std::uint8_t (&lastWord)[4]);
LoaderPacket VerifySignaturePacket(std::uint32_t pageOffset, std::uint32_t signature);
LoaderPacket RunPacket(std::uint32_t address);

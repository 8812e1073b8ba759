/*
 * Decodes Intel HEX record texts by fixed character positions, and separately puts into words what
 * is wrong with a text. ParseHexRecord works with state: the base taken from an extended address
 * record shifts the data records after it, so texts must arrive in file order, and the base stays
 * until another such record or a reset replaces it. The fault and type functions keep no state.
 * Halfword padding comes last, after the checksum has matched.
 */
#include "image/hex_record.h"

#include <cstdio>
#include <cstring>

#include "image/record_text.h"

std::uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  // The lowercase case: 'a' is 0x61, and 0x61 - 0x57 = 10.
  return static_cast<std::uint8_t>(static_cast<unsigned char>(c) - 0x57);
}

namespace {

// A field at a fixed position is readable only when all of its `width`
// characters lie inside the text and are hexadecimal digits. Blanks, signs
// and "0x" prefixes that a scanf-style conversion would take are refused, so
// a field never borrows characters of its neighbour.
bool ReadField(std::string_view text, std::size_t pos, std::size_t width, std::uint32_t& value) {
  // Testing `pos` first keeps the unsigned subtraction from wrapping. On every failure `value`
  // keeps what the caller put there.
  if (pos > text.size() || text.size() - pos < width) return false;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (!IsHexDigit(c)) return false;
    v = (v << 4) | HexDigitValue(c);
  }
  value = v;
  return true;
}

// A record without data: colon, count, offset, type and checksum.
constexpr std::size_t kShortestRecordText = 11;
constexpr std::uint32_t kSegmentAddressType = 0x02;
constexpr std::uint32_t kLinearAddressType = 0x04;
constexpr std::uint32_t kLastRecordType = 0x05;
constexpr std::uint32_t kExtendedAddressSize = 2;

std::string ByteText(std::uint32_t value) {
  char text[4];
  // The mask limits the output to two digits, which with the terminator fit the buffer.
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value & 0xFF));
  return text;
}

// The 16-bit value of an extended-address record: converted without
// rejecting any character.
std::uint32_t ExtendedAddressValue(std::string_view text) {
  // Reads positions 9 to 12, so the caller must have checked for 13 characters. Each pair is cut
  // to 8 bits, which keeps an odd character's value from spilling into the other byte.
  const auto byteAt = [&](std::size_t pos) -> std::uint32_t {
    return static_cast<std::uint8_t>((HexDigitValue(text[pos]) << 4) +
                                     HexDigitValue(text[pos + 1]));
  };
  return (byteAt(9) << 8) | byteAt(11);
}

}  // namespace

void HexRecordReader::ParseHexRecord(std::string_view text, std::uint32_t& address,
                                     std::uint32_t& count, bool pad,
                                     std::uint8_t (&data)[kHexRecordDataSize]) {
  // Set before any check, so each early return reports no data. `address` and `data` may already
  // have been written by then; only a nonzero `count` makes them valid.
  count = 0;
  if (text.size() > kMaxHexRecordText) return;

  std::uint32_t n = 0;
  if (!ReadField(text, 1, 2, n)) return;
  std::uint32_t offset = 0;
  if (!ReadField(text, 3, 4, offset)) return;
  address = offset;
  std::uint32_t type = 0;
  if (!ReadField(text, 7, 2, type)) return;
  // The checksum covers single bytes, so the offset goes in as two. For ":0100000041BE" the sum is
  // 01 + 00 + 00 + 00 + 41 = 42, and adding the checksum BE gives 0x100, whose low byte is 0.
  std::uint32_t sum = n + (offset >> 8) + (offset & 0xFF) + type;

  switch (type) {
    case 0x00: {
      // With a base of 0x08000000, offset 0x0100 becomes 0x08000100.
      address = offset + base_;
      // Two digits limit `n` to 255, so the bytes and two of padding fit the 257 of `data`.
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t byte = 0;
        if (!ReadField(text, 9 + 2 * i, 2, byte)) return;
        data[i] = static_cast<std::uint8_t>(byte);
        sum += byte;
      }
      std::uint32_t checksum = 0;
      if (!ReadField(text, 9 + 2 * n, 2, checksum)) return;
      if (((sum + checksum) & 0xFF) != 0) return;
      count = n;
      break;
    }
    case 0x02:
      // Too short to hold the segment: nothing to take the base from.
      if (text.size() < 13) return;
      base_ = (ExtendedAddressValue(text) & 0x7FFF) << 4;
      return;
    case 0x04:
      if (text.size() < 13) return;
      base_ = (ExtendedAddressValue(text) & 0xFFF7) << 16;
      return;
    default:
      return;
  }

  // An empty record must not reach the padding: at an odd address it would grow into a halfword of
  // 0xFF that the file never held.
  if (count == 0 || !pad || !padToHalfwords_) return;
  PadRecordToHalfwords(address, data, count);
}

void PadRecordToHalfwords(std::uint32_t& address, std::uint8_t* data, std::uint32_t& count) {
  // Three bytes at 0x101 become five: the odd start moves to 0x100 with count 4, and the end at
  // 0x104 is already even, so nothing trails.
  if (address & 1) {
    // Source and target overlap, which memmove allows and memcpy does not.
    std::memmove(data + 1, data, count);
    data[0] = 0xFF;
    --address;
    ++count;
  }
  // Moving the start down raised the count by one, so the sum is still the record's original end.
  if ((address + count) & 1) {
    data[count] = 0xFF;
    ++count;
  }
}

std::uint8_t HexRecordType(std::string_view text) {
  // Stays 0, the data type, when the field can't be read, so the result means something only for a
  // well-formed text.
  std::uint32_t type = 0;
  ReadField(text, 7, 2, type);
  return static_cast<std::uint8_t>(type);
}

std::size_t RecordAfterOtherText(std::string_view line) {
  constexpr std::size_t kShortestRecordDigits = kShortestRecordText - 1;
  // In "12:30:45 :00000001FF" the colons at 2 and 5 have two digits behind them and are passed
  // over; the one at 9 has ten and is returned.
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos;
       colon = line.find(':', colon + 1)) {
    std::size_t digits = 0;
    while (digits < kShortestRecordDigits && colon + 1 + digits < line.size() &&
           IsHexDigit(line[colon + 1 + digits])) {
      ++digits;
    }
    if (digits == kShortestRecordDigits) return colon;
  }
  return std::string_view::npos;
}

std::string HexRecordFault(std::string_view text) {
  if (text.size() < kShortestRecordText) {
    return "the record is too short (" + std::to_string(text.size()) + " characters, at least " +
           std::to_string(kShortestRecordText) + " needed)";
  }
  // Once this loop has passed, the fields read below can't fail on a character, so their results
  // go unchecked.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!IsHexDigit(text[i])) {
      return "character " + std::to_string(i + 1) + " (" + CharacterName(text[i]) +
             ") is not a hexadecimal digit";
    }
  }
  std::uint32_t n = 0;
  ReadField(text, 1, 2, n);
  // A count of 16 needs 11 + 32 = 43 characters.
  const std::size_t expected = kShortestRecordText + std::size_t{2} * n;
  if (text.size() != expected) {
    return "the record holds " + std::to_string(text.size()) + " characters, its count of " +
           std::to_string(n) + " data bytes needs " + std::to_string(expected);
  }
  std::uint32_t sum = 0;
  // The length is now known to be odd, so the pairs behind the colon come out even. The checksum
  // is summed too, which is why a good record ends in a zero low byte.
  for (std::size_t pos = 1; pos < text.size(); pos += 2) {
    std::uint32_t byte = 0;
    ReadField(text, pos, 2, byte);
    sum += byte;
  }
  if ((sum & 0xFF) != 0) {
    return "the checksum does not add up";
  }
  std::uint32_t type = 0;
  ReadField(text, 7, 2, type);
  if (type > kLastRecordType) {
    return "record type " + ByteText(type) + " is not an Intel HEX record type";
  }
  if ((type == kSegmentAddressType || type == kLinearAddressType) && n != kExtendedAddressSize) {
    return "an extended address record (type " + ByteText(type) + ") holds " + std::to_string(n) +
           " bytes instead of 2";
  }
  return {};
}

#include "image/hex_record.h"

#include <cstring>

std::uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return static_cast<std::uint8_t>(static_cast<unsigned char>(c) - 0x57);
}

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A field at a fixed position is readable only when all of its `width`
// characters lie inside the text and are hexadecimal digits. Blanks, signs
// and "0x" prefixes that a scanf-style conversion would take are refused, so
// a field never borrows characters of its neighbour.
bool ReadField(std::string_view text, std::size_t pos, std::size_t width, std::uint32_t& value) {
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

// The 16-bit value of an extended-address record: converted without
// rejecting any character.
std::uint32_t ExtendedAddressValue(std::string_view text) {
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
  count = 0;
  if (text.size() > kMaxHexRecordText) return;

  std::uint32_t n = 0;
  if (!ReadField(text, 1, 2, n)) return;
  std::uint32_t offset = 0;
  if (!ReadField(text, 3, 4, offset)) return;
  address = offset;
  std::uint32_t type = 0;
  if (!ReadField(text, 7, 2, type)) return;
  std::uint32_t sum = n + (offset >> 8) + (offset & 0xFF) + type;

  switch (type) {
    case 0x00: {
      address = offset + base_;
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

  if (count == 0 || !pad || !padToHalfwords_) return;
  if (address & 1) {
    std::memmove(data + 1, data, count);
    data[0] = 0xFF;
    --address;
    ++count;
  }
  if ((address + count) & 1) {
    data[count] = 0xFF;
    ++count;
  }
}

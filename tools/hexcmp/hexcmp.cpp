// hexcmp FILE.hex DUMP.bin
// Checks that a 128 KB flash dump holds what flashing FILE.hex leaves in it:
// every data record's bytes at their address modulo 128 KB, 0xFF elsewhere.
// Exit status: 0 when the flash matches, 1 when it differs, 2 when a file
// can't be read.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFlashSize = 0x20000;

// Reads two hex digits of either case at `pos`, so "3a" gives 0x3A; nothing when the line ends too
// soon or a character is no hex digit.
std::optional<unsigned> HexByte(const std::string& line, std::size_t pos) {
  if (pos + 2 > line.size()) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + 2; ++i) {
    const char c = line[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Starts as erased flash, every byte 0xFF. dataBytes counts bytes as the records give them, so an
// address written twice counts twice.
struct Expected {
  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(kFlashSize, 0xFF);
  std::size_t dataBytes = 0;
  std::size_t records = 0;
  std::size_t badLines = 0;
};

// One record line; false at the end record.
bool TakeRecord(const std::string& line, std::uint32_t& base, Expected& expected) {
  std::vector<unsigned> bytes;
  // Starts past the colon and stops at a carriage return, so files with CRLF line ends read the
  // same.
  for (std::size_t pos = 1; pos + 1 < line.size() && line[pos] != '\r'; pos += 2) {
    const auto byte = HexByte(line, pos);
    if (!byte) {
      ++expected.badLines;
      return true;
    }
    bytes.push_back(*byte);
  }
  unsigned sum = 0;
  for (const unsigned byte : bytes) {
    sum += byte;
  }
  // Count, two offset bytes, type and checksum make five bytes around the data. For :0100000041BE
  // that is 6 = 1 + 5, and the sum is 0x100, whose low byte is 0. The size test comes first
  // because bytes[0] needs a byte to be there.
  if (bytes.size() < 5 || bytes.size() != bytes[0] + 5u || (sum & 0xFF) != 0) {
    ++expected.badLines;
    return true;
  }
  const unsigned count = bytes[0];
  const std::uint32_t offset = (bytes[1] << 8) | bytes[2];
  switch (bytes[3]) {
    case 0x00:
      for (unsigned i = 0; i < count; ++i) {
        // ANDing only clears bits, so 0xF0 and then 0x3C at one address leave 0x30. The modulo
        // folds 0x08000010 to index 0x10.
        expected.flash[(base + offset + i) % kFlashSize] &= static_cast<std::uint8_t>(bytes[4 + i]);
      }
      expected.dataBytes += count;
      ++expected.records;
      return true;
    case 0x01:
      return false;
    case 0x02:
      base = ((bytes[4] << 8) | bytes[5]) << 4;
      return true;
    case 0x04:
      base = ((bytes[4] << 8) | bytes[5]) << 16;
      return true;
    // Other types, such as 05, change neither the flash nor the counts.
    default:
      return true;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: hexcmp FILE.hex DUMP.bin\n";
    return 2;
  }
  std::ifstream hex(argv[1]);
  if (!hex) {
    std::cerr << "hexcmp: cannot read " << argv[1] << '\n';
    return 2;
  }
  Expected expected;
  // Lives across lines: a type 02 or 04 record replaces it, and the data records after it add
  // their offsets to it.
  std::uint32_t base = 0;
  std::string line;
  while (std::getline(hex, line)) {
    // Such lines are passed over without counting as bad.
    if (line.empty() || line[0] != ':') {
      continue;
    }
    if (!TakeRecord(line, base, expected)) {
      break;
    }
  }

  std::ifstream dumpFile(argv[2], std::ios::binary);
  if (!dumpFile) {
    std::cerr << "hexcmp: cannot read " << argv[2] << '\n';
    return 2;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<std::uint8_t> dump((std::istreambuf_iterator<char>(dumpFile)),
                                       std::istreambuf_iterator<char>());
  // The comparison below indexes the dump up to kFlashSize, so any other size has to stop here.
  if (dump.size() != kFlashSize) {
    std::cerr << "hexcmp: " << argv[2] << " is not a " << kFlashSize << "-byte flash dump\n";
    return 2;
  }
  std::size_t differing = 0;
  std::size_t first = 0;
  // Runs from the top address down, so `first` ends up as the lowest differing one. The decrement
  // sits in the test, so the body sees 0x1FFFF down to 0 and the unsigned index never wraps inside
  // it.
  for (std::size_t i = kFlashSize; i-- > 0;) {
    if (dump[i] != expected.flash[i]) {
      ++differing;
      first = i;
    }
  }
  if (expected.badLines != 0) {
    std::cerr << "hexcmp: " << expected.badLines << " unreadable record lines skipped\n";
  }
  if (differing != 0) {
    std::printf("flash differs from %s in %zu bytes, first at 0x%05zX: board 0x%02X, file 0x%02X\n",
                argv[1], differing, first, dump[first], expected.flash[first]);
    return 1;
  }
  std::printf("flash matches %s: %zu bytes in %zu records\n", argv[1], expected.dataBytes,
              expected.records);
  return 0;
}

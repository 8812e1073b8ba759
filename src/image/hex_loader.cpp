#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "image/hex_image.h"
#include "image/hex_record.h"

namespace {

// A line holds at most this many characters; the rest of a longer line is
// read as the next line.
constexpr std::size_t kMaxLineLength = 511;

// Reads one line with its line end, as far as kMaxLineLength allows; empty
// at the end of the stream.
void ReadLine(std::streambuf& buffer, std::string& line) {
  constexpr auto eof = std::char_traits<char>::eof();
  line.clear();
  while (line.size() < kMaxLineLength) {
    const int c = buffer.sbumpc();
    if (c == eof) return;
    line.push_back(static_cast<char>(c));
    if (c == '\n') return;
  }
}

constexpr std::string_view kInvalidLine = "ERROR: Found invalid ihex line <";
constexpr std::string_view kInvalidChecksum = "ERROR: Found invalid checksum in ihex line <";
constexpr std::string_view kUnknownFormat = "ERROR: Found unknown format in ihex line <";

void Report(std::ostream& err, std::string_view message, const std::string& line) {
  err << message << line << ">\n";
}

std::uint8_t ByteAt(std::string_view text, std::size_t pos) {
  return static_cast<std::uint8_t>((HexDigitValue(text[pos]) << 4) + HexDigitValue(text[pos + 1]));
}

}  // namespace

int LoadHexFile(std::istream& in, const HexDataCallback& callback, std::ostream& err) {
  std::streambuf* buffer = in.rdbuf();
  if (!buffer || !in.good()) return 0;

  std::uint32_t base = 0;
  std::string line;
  std::uint8_t data[255];
  for (ReadLine(*buffer, line); !line.empty(); ReadLine(*buffer, line)) {
    if (line[0] == '\n' || line[0] == '\r') continue;
    if (line[0] != ':') {
      Report(err, kInvalidLine, line);
      continue;
    }
    // The record proper: the line without its line end. Its fields are
    // taken only from here, never from the line end or beyond.
    std::string_view record(line);
    while (!record.empty() && (record.back() == '\n' || record.back() == '\r'))
      record.remove_suffix(1);

    const std::size_t n = record.size() >= 3 ? ByteAt(record, 1) : 0;
    if (record.size() < 11 + 2 * n) {
      Report(err, kInvalidChecksum, line);
      continue;
    }
    const std::uint32_t offset = (std::uint32_t{ByteAt(record, 3)} << 8) | ByteAt(record, 5);
    const std::uint8_t type = ByteAt(record, 7);
    std::uint8_t sum = static_cast<std::uint8_t>(n + (offset >> 8) + offset + type);
    for (std::size_t i = 0; i < n; ++i) {
      data[i] = ByteAt(record, 9 + 2 * i);
      sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    sum = static_cast<std::uint8_t>(sum + ByteAt(record, 9 + 2 * n));
    if (sum != 0) {
      Report(err, kInvalidChecksum, line);
      continue;
    }

    switch (type) {
      case 0x00:
        if (callback) callback(data, offset + base, static_cast<std::uint32_t>(n));
        break;
      case 0x02:
      case 0x04: {
        // A record too short to hold the 16-bit value has nothing to set
        // the base from.
        if (record.size() < 13) {
          Report(err, kInvalidLine, line);
          break;
        }
        const std::uint32_t value = (std::uint32_t{ByteAt(record, 9)} << 8) | ByteAt(record, 11);
        base = type == 0x02 ? value << 4 : value << 16;
        break;
      }
      case 0x01:
      case 0x03:
      case 0x05:
        break;
      default:
        Report(err, kUnknownFormat, line);
        break;
    }
  }
  in.setstate(std::ios::eofbit);
  return 0;
}

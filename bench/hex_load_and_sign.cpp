// How fast a large HEX file becomes a verification image, how fast a
// download pass tokenises it, and how long signing a 128 KB image takes.
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/hex_image.h"
#include "image/hex_record.h"
#include "image/hex_token_stream.h"
#include "image/page_signature.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void AppendRecord(std::string& out, std::uint8_t type, std::uint16_t offset,
                  const std::uint8_t* data, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  const auto put = [&](std::uint8_t b) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  };
  std::uint8_t sum = static_cast<std::uint8_t>(count + (offset >> 8) + offset + type);
  out += ':';
  put(static_cast<std::uint8_t>(count));
  put(static_cast<std::uint8_t>(offset >> 8));
  put(static_cast<std::uint8_t>(offset));
  put(type);
  for (std::size_t i = 0; i < count; ++i) {
    put(data[i]);
    sum = static_cast<std::uint8_t>(sum + data[i]);
  }
  put(static_cast<std::uint8_t>(-sum));
  out += '\n';
}

// 16-byte records from address 0 up, an extended linear address record
// at every 64 KB, and the last 256 bytes of every 64 KB left out so that
// the fill has holes to close.
std::string MakeHexText(std::size_t targetSize, std::uint64_t& dataBytes,
                        std::uint32_t& endAddress) {
  std::string text;
  text.reserve(targetSize + 64);
  std::mt19937 random(1);
  std::uint32_t address = 0;
  dataBytes = 0;
  while (text.size() < targetSize) {
    if (address % 0x10000 == 0) {
      const std::uint8_t upper[2] = {static_cast<std::uint8_t>(address >> 24),
                                     static_cast<std::uint8_t>(address >> 16)};
      AppendRecord(text, 0x04, 0, upper, 2);
    }
    if (address % 0x10000 < 0x10000 - 256) {
      std::uint8_t data[16];
      for (auto& b : data) b = static_cast<std::uint8_t>(random());
      AppendRecord(text, 0x00, static_cast<std::uint16_t>(address), data, 16);
      dataBytes += 16;
    }
    address += 16;
  }
  text += ":00000001FF\n";
  endAddress = address;
  return text;
}

// The two other forms of the signature step, to show what the table-per-
// byte form in the library gains.
std::uint32_t BitSerialUpdate(std::uint32_t value, std::uint32_t word) {
  value &= 0xFFFFFF;
  for (int bit = 31; bit >= 0; --bit) {
    const bool feedback = ((value >> 23) ^ (word >> bit)) & 1;
    value = (value << 1) & 0xFFFFFF;
    if (feedback) value ^= 0x800063;
  }
  return value;
}

std::array<std::uint32_t, 256> MakeByteTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t v = b << 16;
    for (int i = 0; i < 8; ++i) v = ((v << 1) & 0xFFFFFF) ^ ((v & 0x800000) ? 0x800063 : 0);
    table[b] = v;
  }
  return table;
}

const std::array<std::uint32_t, 256> kByteTable = MakeByteTable();

std::uint32_t ByteTableUpdate(std::uint32_t value, std::uint32_t word) {
  value &= 0xFFFFFF;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const std::uint32_t b = (word >> shift) & 0xFF;
    value = ((value << 8) & 0xFFFFFF) ^ kByteTable[((value >> 16) ^ b) & 0xFF];
  }
  return value;
}

template <typename Update>
std::uint32_t SignPage(const std::uint8_t* page, Update update) {
  std::uint32_t v = 0xFFFFFF;
  for (int i = 0; i < 127; ++i, page += 4)
    v = update(v, std::uint32_t{page[0]} | std::uint32_t{page[1]} << 8 |
                      std::uint32_t{page[2]} << 16 | std::uint32_t{page[3]} << 24);
  return v;
}

// Signs all 256 pages `rounds` times; gives µs per page.
template <typename SignOnePage>
double TimeSigning(const std::vector<std::uint8_t>& image, int rounds, std::uint32_t& checksum,
                   SignOnePage sign) {
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (std::size_t page = 0; page < 256; ++page) checksum += sign(image.data() + page * 512);
  return MillisecondsSince(start) * 1000.0 / (rounds * 256.0);
}

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "pelwick-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = dir + "/large.hex";
  std::uint64_t dataBytes = 0;
  std::uint32_t endAddress = 0;
  {
    const std::string text = MakeHexText(16u << 20, dataBytes, endAddress);
    std::ofstream(path, std::ios::binary) << text;
  }
  const double fileMb = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  std::printf("HEX file: %.1f MB, %.1f MB of data in 16-byte records\n", fileMb,
              static_cast<double>(dataBytes) / (1 << 20));

  for (int run = 0; run < 3; ++run) {
    HexImage image;
    std::ifstream in(path);
    std::ostringstream err;
    const auto loadStart = Clock::now();
    LoadHexFile(
        in,
        [&](const std::uint8_t* data, std::uint32_t address, std::uint32_t count) {
          AddSegment(image, data, address, count);
          return 0;
        },
        err);
    const double loadMs = MillisecondsSince(loadStart);
    const auto fillStart = Clock::now();
    const std::uint32_t had = FillRange(image, 0, endAddress, 0xFF, false);
    const double fillMs = MillisecondsSince(fillStart);
    const bool oneSegment = image.first && !image.first->next && image.first->length == endAddress;
    std::printf("load into image: %7.1f ms  %6.1f MB/s of file;  FillRange 0..0x%X: %6.2f ms%s\n",
                loadMs, fileMb / (loadMs / 1000), endAddress, fillMs,
                had == dataBytes && oneSegment && err.str().empty() ? "" : "  (WRONG RESULT)");
  }

  for (int run = 0; run < 3; ++run) {
    HexTokenStream stream;
    HexRecordReader reader;
    reader.SetPadToHalfwords(true);
    std::uint64_t bytes = 0;
    const auto start = Clock::now();
    stream.Open(path);
    std::string token;
    std::uint8_t data[kHexRecordDataSize];
    while (stream.Next(token)) {
      std::uint32_t address = 0, count = 0;
      reader.ParseHexRecord(token, address, count, true, data);
      bytes += count;
    }
    const double ms = MillisecondsSince(start);
    std::printf("download pass (tokens + records): %7.1f ms  %6.1f MB/s of file%s\n", ms,
                fileMb / (ms / 1000), bytes == dataBytes ? "" : "  (WRONG RESULT)");
  }

  std::vector<std::uint8_t> image(0x20000);
  std::mt19937 random(2);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  bool agree = true;
  for (std::size_t page = 0; page < 256; ++page) {
    const std::uint8_t* p = image.data() + page * 512;
    const std::uint32_t v = PageSignature(127, p);
    agree = agree && v == SignPage(p, ByteTableUpdate) && v == SignPage(p, BitSerialUpdate);
  }
  const int rounds = 400;
  std::uint32_t checksum = 0;
  const double library = TimeSigning(
      image, rounds, checksum, [](const std::uint8_t* page) { return PageSignature(127, page); });
  std::uint32_t other = 0;
  const double byteTable = TimeSigning(image, rounds, other, [](const std::uint8_t* page) {
    return SignPage(page, ByteTableUpdate);
  });
  std::uint32_t serial = 0;
  const double bitSerial = TimeSigning(image, rounds / 10, serial, [](const std::uint8_t* page) {
    return SignPage(page, BitSerialUpdate);
  });
  std::printf("signing 256 pages of 127 words: %.3f ms  (%.3f us per page)%s\n",
              library * 256 / 1000, library, agree ? "" : "  (FORMS DISAGREE)");
  std::printf("  one byte table, 4 steps per word: %.3f us per page\n", byteTable);
  std::printf("  bit by bit, 32 steps per word:    %.3f us per page\n", bitSerial);

  // Keeps the timed work from being optimised away.
  volatile std::uint32_t sink = checksum + other + serial;
  (void)sink;

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

// How fast a job reads and checks a large HEX file, how fast a file that
// fills the flash window becomes a verification image, and how long signing
// a 128 KB image takes.
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/job_hex_file.h"
#include "engine/verify_pass.h"
#include "image/hex_image.h"
#include "image/page_signature.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds one record as a colon, then byte count, offset with its high byte first, type, data and
// checksum, each byte as two uppercase hex digits. The count goes out as a single byte, so a
// caller must pass at most 255 bytes of data.
void AppendRecord(std::string& out, std::uint8_t type, std::uint16_t offset,
                  const std::uint8_t* data, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  const auto put = [&](std::uint8_t b) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  };
  // The whole offset can be added after its high byte because the cast keeps only the low 8 bits
  // of the sum.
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
  // The checksum is the negated sum, so all bytes of a record add up to 0 modulo 256. For type 4,
  // offset 0 and data 00 01 the sum is 2 + 4 + 1 = 7 and the checksum F9.
  put(static_cast<std::uint8_t>(-sum));
  out += '\n';
}

// 16-byte records from address 0 up, an extended linear address record
// at every 64 KB, and the last 256 bytes of every 64 KB left out so that
// the fill has holes to close.
std::string MakeHexText(std::size_t targetSize, std::uint64_t& dataBytes) {
  std::string text;
  text.reserve(targetSize + 64);
  // A fixed seed gives the same file on every run, which keeps timings comparable.
  std::mt19937 random(1);
  std::uint32_t address = 0;
  dataBytes = 0;
  while (text.size() < targetSize) {
    // This also holds at address 0, so the text starts with an address record. At 0x10000 its two
    // data bytes are 00 01.
    if (address % 0x10000 == 0) {
      const std::uint8_t upper[2] = {static_cast<std::uint8_t>(address >> 24),
                                     static_cast<std::uint8_t>(address >> 16)};
      AppendRecord(text, 0x04, 0, upper, 2);
    }
    // Data covers offsets 0 to 0xFEFF of each 64 KB, 4080 records. In the hole only the address
    // advances and the text does not grow.
    if (address % 0x10000 < 0x10000 - 256) {
      std::uint8_t data[16];
      for (auto& b : data) b = static_cast<std::uint8_t>(random());
      AppendRecord(text, 0x00, static_cast<std::uint16_t>(address), data, 16);
      dataBytes += 16;
    }
    address += 16;
  }
  text += ":00000001FF\n";
  return text;
}

// The two other forms of the signature step, to show what the table-per-
// byte form in the library gains.
std::uint32_t BitSerialUpdate(std::uint32_t value, std::uint32_t word) {
  value &= 0xFFFFFF;
  for (int bit = 31; bit >= 0; --bit) {
    // The word goes in from its highest bit down. The register's top bit is compared with the
    // incoming bit before the shift drops it, and a difference folds in the polynomial.
    const bool feedback = ((value >> 23) ^ (word >> bit)) & 1;
    value = (value << 1) & 0xFFFFFF;
    if (feedback) value ^= 0x800063;
  }
  return value;
}

// Entry b is what eight single-bit steps with zero input make of a register holding b in its top
// byte. For b = 1, seven shifts give 0x800000, and the eighth drops that bit and leaves 0x800063.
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
    // One lookup replaces eight steps of BitSerialUpdate: the byte leaving the register, combined
    // with the incoming byte, picks the entry, while the other 16 bits move up.
    value = ((value << 8) & 0xFFFFFF) ^ kByteTable[((value >> 16) ^ b) & 0xFF];
  }
  return value;
}

// Starts from all ones and takes 127 little-endian words, the first 508 bytes of a 512-byte page;
// the last four bytes stay out. Start value, word order and count must match PageSignature(127,
// page), or the comparison in main fails.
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
  // The image must hold at least 256 * 512 = 0x20000 bytes, as no size is checked here.
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (std::size_t page = 0; page < 256; ++page) checksum += sign(image.data() + page * 512);
  return MillisecondsSince(start) * 1000.0 / (rounds * 256.0);
}

}  // namespace

// A wrong result only adds a mark to its printed line; the exit status stays 0.
int main() {
  const TempDir scratch;
  const std::string& dir = scratch.Path();
  const std::string path = dir + "/large.hex";
  std::uint64_t dataBytes = 0;
  {
    const std::string text = MakeHexText(16u << 20, dataBytes);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // size is taken or it is read.
    std::ofstream(path, std::ios::binary) << text;
  }
  const double fileMb = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  std::printf("HEX file: %.1f MB, %.1f MB of data in 16-byte records\n", fileMb,
              static_cast<double>(dataBytes) / (1 << 20));

  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    const JobHexFileReading reading = ReadJobHexFile(path);
    const double ms = MillisecondsSince(start);
    // So much data cannot fit the flash window: the reading goes through
    // the whole file and then refuses it for its size.
    const bool expected = reading.problem && reading.problem->fault == HexFileFault::kTooLarge;
    std::printf("job reading (lines + check):  %7.1f ms  %6.1f MB/s of file%s\n", ms,
                fileMb / (ms / 1000), expected ? "" : "  (WRONG RESULT)");
  }

  // A file that fills the window below the kernel of the largest part.
  const std::string windowPath = dir + "/window.hex";
  std::uint64_t windowBytes = 0;
  {
    // A 16-byte record takes 44 characters with its newline. The target of 8064 * 44 characters
    // yields 8064 data records, 129024 bytes, with the two address records included in the text.
    const std::string text = MakeHexText(std::size_t{0x1F800} / 16 * 44, windowBytes);
    std::ofstream(windowPath, std::ios::binary) << text;
  }
  for (int run = 0; run < 3; ++run) {
    const auto readStart = Clock::now();
    const JobHexFileReading reading = ReadJobHexFile(windowPath);
    const double readMs = MillisecondsSince(readStart);
    // A new image for each run, so that each load starts from an empty one.
    HexImage image;
    const auto imageStart = Clock::now();
    LoadWindowImage(image, reading.file);
    const double imageMs = MillisecondsSince(imageStart);
    // The byte count covers only data from the file, without the hole. The image must be a single
    // block of the full 128 KB, which shows that the fill closed the hole and reached the window's
    // end.
    const bool right = reading.Ok() && reading.file.totalBytes == windowBytes && image.first &&
                       !image.first->next && image.first->length == 0x20000;
    std::printf("window file (%llu bytes of data): reading %6.2f ms, image + fill %6.2f ms%s\n",
                static_cast<unsigned long long>(windowBytes), readMs, imageMs,
                right ? "" : "  (WRONG RESULT)");
  }

  std::vector<std::uint8_t> image(0x20000);
  std::mt19937 random(2);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  bool agree = true;
  for (std::size_t page = 0; page < 256; ++page) {
    const std::uint8_t* p = image.data() + page * 512;
    const std::uint32_t v = PageSignature(127, p);
    // All three forms must agree on each page, checked before the timing starts so that it adds
    // nothing to the figures.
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
  // The slow form runs only 40 rounds; TimeSigning divides by the rounds it was given, so the time
  // per page stays comparable.
  const double bitSerial = TimeSigning(image, rounds / 10, serial, [](const std::uint8_t* page) {
    return SignPage(page, BitSerialUpdate);
  });
  // The measured value is in microseconds per page, so times 256 and divided by 1000 it gives
  // milliseconds for the whole image: 1 us per page would print as 0.256 ms.
  std::printf("signing 256 pages of 127 words: %.3f ms  (%.3f us per page)%s\n",
              library * 256 / 1000, library, agree ? "" : "  (FORMS DISAGREE)");
  std::printf("  one byte table, 4 steps per word: %.3f us per page\n", byteTable);
  std::printf("  bit by bit, 32 steps per word:    %.3f us per page\n", bitSerial);

  // Keeps the timed work from being optimised away.
  volatile std::uint32_t sink = checksum + other + serial;
  (void)sink;

  return 0;
}

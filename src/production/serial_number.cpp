/*
 * Converts serial numbers to flash bytes, finds where those bytes may go in a part, and adds them
 * to a job's image. ParseSerialFormat yields the format whose width PlaceSerial needs; the offset
 * PlaceSerial returns and the bytes from SerialFormat::Bytes are what WithSerial takes.
 * PlaceSerial must report no fault before its offset is used. Nothing here keeps state between
 * calls.
 */
#include "production/serial_number.h"

#include <charconv>
#include <cstdio>

#include "engine/flash_pages.h"

namespace {

constexpr std::string_view kAsciiPrefix = "ascii:";
// Eighteen decimal digits: every number also fits the signed 64-bit
// numbers of the job log and its summary.
constexpr std::uint32_t kMaxAsciiDigits = 18;
constexpr std::uint32_t kWordBytes = 4;

// Pads to at least five digits, so 0x100 prints as 0x00100; larger values print in full.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%05X", static_cast<unsigned>(value));
  return text;
}

// [first, end) widened to whole halfwords.
struct Span {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};
// Rounds first down and end up to even: [0x101, 0x105) becomes [0x100, 0x106), while even bounds
// stay as they are.
Span Halfwords(std::uint32_t first, std::uint32_t end) {
  return {first & ~1u, (end + 1) & ~1u};
}

}  // namespace

std::uint64_t SerialFormat::Largest() const {
  if (encoding != Encoding::kAscii) return UINT32_MAX;
  std::uint64_t largest = 0;
  // Appends one 9 per digit: width 4 gives 9999. The digit limit in ParseSerialFormat keeps this
  // well inside 64 bits.
  for (std::uint32_t i = 0; i < width; ++i) largest = largest * 10 + 9;
  return largest;
}

std::vector<std::uint8_t> SerialFormat::Bytes(std::uint64_t number) const {
  std::vector<std::uint8_t> bytes(width);
  for (std::uint32_t i = 0; i < width; ++i) {
    switch (encoding) {
      case Encoding::kU32Le:
        bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
        break;
      case Encoding::kU32Be:
        bytes[i] = static_cast<std::uint8_t>(number >> (8 * (width - 1 - i)));
        break;
      case Encoding::kAscii:
        // Digits come off the low end, so they are stored from the last byte backwards: 42 at
        // width 4 becomes "0042". A number above Largest() would lose its leading digits.
        bytes[width - 1 - i] = static_cast<std::uint8_t>('0' + number % 10);
        number /= 10;
        break;
    }
  }
  return bytes;
}

std::optional<SerialFormat> ParseSerialFormat(std::string_view text) {
  if (text == "u32le") return SerialFormat{SerialFormat::Encoding::kU32Le, kWordBytes};
  if (text == "u32be") return SerialFormat{SerialFormat::Encoding::kU32Be, kWordBytes};
  if (!text.starts_with(kAsciiPrefix)) return std::nullopt;
  text.remove_prefix(kAsciiPrefix.size());
  std::uint32_t digits = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), digits);
  // The end check refuses trailing text such as "ascii:8x", and zero is refused because a serial
  // number needs at least one byte.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || digits == 0 ||
      digits > kMaxAsciiDigits) {
    return std::nullopt;
  }
  return SerialFormat{SerialFormat::Encoding::kAscii, digits};
}

SerialPlace PlaceSerial(std::uint32_t address, std::uint32_t width, const PartFlash& part,
                        const JobHexFile& file) {
  SerialPlace place;
  // Computed in 64 bits, as are first and last, so an address near the top of the 32-bit range can
  // not wrap round and pass the range check.
  const std::uint64_t partBytes = std::uint64_t{part.romEnd} - part.romStart + 1;
  // The part's address, whichever way it was written.
  const std::uint64_t first =
      address >= part.romStart ? address : std::uint64_t{part.romStart} + address;
  const std::uint64_t last = first + width - 1;
  if ((address < part.romStart && address >= partBytes) || last > part.romEnd) {
    place.fault = SerialPlace::Fault::kOutsidePart;
    place.reason = "lie outside the part's flash, " + Hex(part.romStart) + "-" + Hex(part.romEnd);
    return place;
  }
  // Testing the last byte is enough: the kernel area runs to romEnd, and the check above has
  // already ruled out ending beyond that.
  if (last >= part.kStart) {
    place.fault = SerialPlace::Fault::kKernel;
    place.reason = "reach the boot loader's kernel area, which starts at " + Hex(part.kStart);
    return place;
  }
  place.offset = static_cast<std::uint32_t>(first - part.romStart);
  // With romStart 0x80000, both 0x80100 and 0x100 give offset 0x100, and a width of 4 covers
  // [0x100, 0x104).
  const Span serial = Halfwords(place.offset, place.offset + width);
  for (const JobRecord& record : file.records) {
    const std::uint32_t start = record.address % kFlashWindowSize;
    const Span bytes = Halfwords(start, start + static_cast<std::uint32_t>(record.data.size()));
    // Both ranges exclude their end, so data that starts exactly where the serial number's last
    // halfword ends does not clash.
    if (bytes.first < serial.end && serial.first < bytes.end) {
      place.fault = SerialPlace::Fault::kOnFileBytes;
      place.reason = "share flash with the file's own data (line " + std::to_string(record.line) +
                     " writes " + Hex(start) + "-" +
                     Hex(start + static_cast<std::uint32_t>(record.data.size()) - 1) + ")";
      return place;
    }
  }
  return place;
}

JobHexFile WithSerial(const JobHexFile& file, std::uint32_t offset,
                      const std::vector<std::uint8_t>& bytes) {
  // The record goes into a copy, so the same file can be stamped again for the next board without
  // carrying over this number.
  JobHexFile stamped = file;
  stamped.records.push_back({offset, bytes, 0});
  stamped.totalBytes += static_cast<std::uint32_t>(bytes.size());
  return stamped;
}

/*
 * Turns one list of records into both the HEX text given to the program and the flash contents
 * expected from it.
 */
#include "e2e/hex_file.h"

#include "support/hex_text.h"

std::string HexText(const std::vector<HexRec>& records, bool endRecord) {
  std::string text;
  std::uint32_t upper = 0;
  for (const auto& record : records) {
    // Since `upper` starts at 0, leading records below 0x10000 get no extended address record.
    if ((record.address >> 16) != upper) {
      upper = record.address >> 16;
      text += Extended(static_cast<std::uint16_t>(upper));
    }
    text += Record(static_cast<std::uint16_t>(record.address), record.data);
  }
  // The end record comes last, so the text without it is an exact prefix, which WriteSlowly relies
  // on.
  if (endRecord) {
    text += ":00000001FF\n";
  }
  return text;
}

std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::size_t{seed} * 37 + i * 11 + 1);
  }
  return bytes;
}

std::vector<std::uint8_t> FlashAfter(const std::vector<HexRec>& records) {
  std::vector<std::uint8_t> flash(0x20000, 0xFF);
  for (const auto& record : records) {
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      // Overlapping records keep only the bits set in both: 0xF0 then 0x3C leaves 0x30.
      flash[(record.address + i) % flash.size()] &= record.data[i];
    }
  }
  return flash;
}

HexRec PaddedToHalfwords(const HexRec& record) {
  HexRec padded = record;
  if (padded.address % 2 != 0) {
    padded.address -= 1;
    padded.data.insert(padded.data.begin(), 0xFF);
  }
  // Front padding leaves the end unchanged: 2 bytes at 3 end at 5, giving 4 bytes at 2.
  if ((padded.address + padded.data.size()) % 2 != 0) {
    padded.data.push_back(0xFF);
  }
  return padded;
}

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A data record of a test image.
struct HexRec {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> data;
};

// The records as Intel HEX text, with extended linear address records
// where the upper 16 bits change, and the end record when asked.
std::string HexText(const std::vector<HexRec>& records, bool endRecord = true);

// `count` bytes of a pattern that differs from record to record.
std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t seed);

// The board's 128 KB flash after erasing and writing `records` (each byte
// lands at its address modulo the flash size).
std::vector<std::uint8_t> FlashAfter(const std::vector<HexRec>& records);

// The record as the board receives it from a part that programs whole
// halfwords: aligned down and up with 0xFF.
HexRec PaddedToHalfwords(const HexRec& record);

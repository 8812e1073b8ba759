#include "image/page_signature.h"

#include <array>

namespace {

constexpr std::uint32_t kPolynomial = 0x800063;
constexpr std::uint32_t kMask = 0xFFFFFF;

// Feeding the 32 bits of a word through the register from bit 31 down gives
// (((v << 8) ^ w) * x^24) mod P: a linear function of one 32-bit value. It is
// split into its four bytes, each looked up in a table of its own, so a word
// costs four independent lookups instead of 32 dependent steps.
constexpr std::uint32_t ShiftIn(std::uint32_t value, int bits) {
  for (int i = 0; i < bits; ++i) {
    const bool feedback = value & 0x800000;
    value = (value << 1) & kMask;
    if (feedback) value ^= kPolynomial;
  }
  return value;
}

using ByteTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr ByteTables MakeTables() {
  ByteTables tables{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    // Byte k of the 32-bit value stands for b * x^(8k), so its entry is
    // b * x^(24 + 8k) mod P: b * x^16 as a register value, moved on by
    // 8 + 8k steps.
    tables[0][b] = ShiftIn(b << 16, 8);
    for (int k = 1; k < 4; ++k) tables[k][b] = ShiftIn(tables[k - 1][b], 8);
  }
  return tables;
}

constexpr ByteTables kTables = MakeTables();

}  // namespace

std::uint32_t SignatureUpdate(std::uint32_t value, std::uint32_t word) {
  const std::uint32_t u = ((value & kMask) << 8) ^ word;
  return kTables[0][u & 0xFF] ^ kTables[1][(u >> 8) & 0xFF] ^ kTables[2][(u >> 16) & 0xFF] ^
         kTables[3][u >> 24];
}

std::uint32_t PageSignature(std::uint32_t wordCount, const std::uint8_t* words) {
  std::uint32_t value = kMask;
  for (std::uint32_t i = 0; i < wordCount; ++i, words += 4) {
    const std::uint32_t word = std::uint32_t{words[0]} | (std::uint32_t{words[1]} << 8) |
                               (std::uint32_t{words[2]} << 16) | (std::uint32_t{words[3]} << 24);
    value = SignatureUpdate(value, word);
  }
  return value;
}

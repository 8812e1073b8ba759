#pragma once

#include <cstdint>

// The 24-bit page signature (CRC, polynomial 0x800063, start 0xFFFFFF, MSB
// first, no reflection, no final inversion) over little-endian 32-bit words.
std::uint32_t SignatureUpdate(std::uint32_t value, std::uint32_t word);

// `words` points at wordCount × 4 bytes; each group of four is read
// little-endian.
std::uint32_t PageSignature(std::uint32_t wordCount, const std::uint8_t* words);

/*
 * Checks SignatureUpdate and PageSignature against fixed results and against BitSerialUpdate, a
 * slow model that shifts one bit at a time. The signature is a 24-bit register that starts at
 * 0xFFFFFF and takes in one 32-bit word after another. For a 512-byte page the tests pass 127
 * words, so the last four bytes stay outside.
 */
#include "image/page_signature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The register fed one bit at a time, bit 31 first: the definition the fast
// form has to agree with.
std::uint32_t BitSerialUpdate(std::uint32_t value, std::uint32_t word) {
  value &= 0xFFFFFF;
  for (int bit = 31; bit >= 0; --bit) {
    // The bit about to leave the register is compared with the incoming bit, and must be read
    // before the shift drops it. From value 0 and word 1 the first 31 steps leave 0; the last has
    // feedback 1 and gives 0x800063, the first row of the single-step table.
    const bool feedback = ((value >> 23) ^ (word >> bit)) & 1;
    value = (value << 1) & 0xFFFFFF;
    if (feedback) value ^= 0x800063;
  }
  return value;
}

std::vector<std::uint8_t> Page(std::uint8_t (*byteAt)(std::size_t)) {
  std::vector<std::uint8_t> page(512);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = byteAt(i);
  return page;
}

TEST(PageSignature, WorkedResults) {
  // The length is given so that the terminating zero of the literal is left out.
  const auto bytes = [](const char* s, std::size_t n) {
    return std::vector<std::uint8_t>(s, s + n);
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t signature;
  } cases[] = {
      {"no words", {}, 0xFFFFFF},
      {"01 02 03 04", {1, 2, 3, 4}, 0xC90652},
      {"00 00 00 00", {0, 0, 0, 0}, 0x8FC221},
      {"FF FF FF FF", {0xFF, 0xFF, 0xFF, 0xFF}, 0x003E3E},
      {"abcd", bytes("abcd", 4), 0x17D922},
      {"abcdefgh", bytes("abcdefgh", 8), 0x6A6B8B},
      {"erased page", Page([](std::size_t) -> std::uint8_t { return 0xFF; }), 0x5DCEF9},
      {"zero page", Page([](std::size_t) -> std::uint8_t { return 0; }), 0x15E746},
      {"counting page", Page([](std::size_t i) { return static_cast<std::uint8_t>(i); }), 0x748C85},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A page's signature covers its first 127 words only.
    const auto words = static_cast<std::uint32_t>(std::min<std::size_t>(tc.bytes.size() / 4, 127));
    // 512 bytes make 128 words, limited to 127; 4 bytes make 1. With 0 words nothing is taken in
    // and the start value 0xFFFFFF comes back.
    EXPECT_EQ(PageSignature(words, tc.bytes.data()), tc.signature);
  }
}

TEST(SignatureUpdate, SingleStepsAndIgnoredTopByte) {
  const struct {
    std::uint32_t value, word, result;
  } cases[] = {
      {0, 0x00000001, 0x800063},
      {0xFFFFFF, 0, 0x8FC221},
      {0, 0x80000000, 0x880221},
      {0xFFFFFFFF, 0, 0x8FC221},  // bits 24-31 of the value take no part
      {0x01000000, 0, 0},
      {0xFF000000, 0x00000001, 0x800063},
      {0, 0, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << tc.value << " " << tc.word);
    EXPECT_EQ(SignatureUpdate(tc.value, tc.word), tc.result);
  }
}

TEST(SignatureUpdate, AgreesWithTheBitSerialRegister) {
  // A fixed seed gives the same pairs in every run, so a failure can be repeated. The values use
  // all 32 bits, which also exercises the ignored top byte.
  std::mt19937 random(0x5EED);
  for (int i = 0; i < 200000; ++i) {
    const auto value = static_cast<std::uint32_t>(random());
    const auto word = static_cast<std::uint32_t>(random());
    const std::uint32_t result = SignatureUpdate(value, word);
    ASSERT_EQ(result, BitSerialUpdate(value, word)) << std::hex << value << " " << word;
    ASSERT_LE(result, 0xFFFFFFu);
  }
  // Every single-bit word from every single-bit value.
  for (int v = 0; v < 32; ++v)
    for (int w = 0; w < 32; ++w)
      ASSERT_EQ(SignatureUpdate(1u << v, 1u << w), BitSerialUpdate(1u << v, 1u << w))
          << v << " " << w;
}

TEST(PageSignature, EveryByteOfTheFirst508CountsAndNoOtherDoes) {
  auto page = Page([](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 3); });
  const std::uint32_t original = PageSignature(127, page.data());
  for (std::size_t i = 0; i < page.size(); ++i) {
    for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
      // Flipping the same bits a second time restores the byte, so each round changes one byte of
      // the original page.
      page[i] ^= flip;
      const std::uint32_t changed = PageSignature(127, page.data());
      page[i] ^= flip;
      if (i < 508)
        ASSERT_NE(changed, original) << "byte " << i << " flip " << int(flip);
      else
        ASSERT_EQ(changed, original) << "byte " << i;
    }
  }
}

TEST(PageSignature, ReadsWordsLittleEndianAtAnyAlignment) {
  // The same bytes at every offset from an aligned buffer give the same
  // signature, and it is the signature of the little-endian words.
  std::vector<std::uint8_t> bytes(64);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::uint32_t expected = 0xFFFFFF;
  // The first word is 0x7A55300B, from the bytes 0B 30 55 7A. The top byte is widened to unsigned
  // first, since shifting a byte of 0x80 or more by 24 as a signed int would reach the sign bit.
  for (std::size_t i = 0; i < bytes.size(); i += 4)
    expected = BitSerialUpdate(expected, bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                             std::uint32_t{bytes[i + 3]} << 24);
  // The alignment makes the offset equal to the address modulo 8, and eight spare bytes leave room
  // for offset 7.
  alignas(8) std::uint8_t buffer[64 + 8];
  for (std::size_t offset = 0; offset < 8; ++offset) {
    std::memcpy(buffer + offset, bytes.data(), bytes.size());
    EXPECT_EQ(PageSignature(16, buffer + offset), expected) << "offset " << offset;
  }
}

}  // namespace

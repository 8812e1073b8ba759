/*
 * Computes SHA-256 over input that may arrive in pieces of varying size. Add collects bytes in
 * block_ and runs Compress on each full 64-byte block, which folds it into state_. Finish pads
 * what is left, compresses it and writes state_ out as the digest. It does not reset the object,
 * so a new message needs a new Sha256; Sha256Hex does the whole sequence for one string.
 */
#include "production/sha256.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The length field that closes the padding: the message length in bits.
constexpr std::size_t kLengthFieldSize = 8;
constexpr std::uint8_t kPaddingStart = 0x80;

// Bytes 12 34 56 78 (hexadecimal) give 0x12345678 whatever the host's byte order. Each byte is
// widened before its shift, since a plain byte would be promoted to a signed int.
std::uint32_t BigEndianWord(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

void Sha256::Compress(const std::uint8_t* block) {
  std::uint32_t w[64];
  for (std::size_t i = 0; i < 16; ++i) w[i] = BigEndianWord(block + 4 * i);
  // Each word is built from those 2, 7, 15 and 16 places back, so the words must be filled in
  // ascending order. The additions rely on unsigned wrap-around modulo 2^32.
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // These are copies: state_ must keep its old value through the rounds, because the result is
  // added to it at the end.
  auto [a, b, c, d, e, f, g, h] = state_;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
    const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    // The shift runs from h back to a so that each value is read before it is overwritten; e must
    // take the old d before d becomes c.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::uint32_t next[8] = {a, b, c, d, e, f, g, h};
  for (std::size_t i = 0; i < state_.size(); ++i) state_[i] += next[i];
}

void Sha256::Add(std::string_view bytes) {
  totalBytes_ += bytes.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    // Takes no more than the block has room for: with 60 bytes waiting, 10 new ones are split into
    // 4 that complete the block and 6 that start the next.
    const std::size_t take = std::min(left, kBlockSize - blockUsed_);
    std::memcpy(block_.data() + blockUsed_, in, take);
    blockUsed_ += take;
    in += take;
    left -= take;
    if (blockUsed_ == kBlockSize) {
      Compress(block_.data());
      blockUsed_ = 0;
    }
  }
}

Sha256::Digest Sha256::Finish() {
  const std::uint64_t bits = totalBytes_ * 8;
  // There is always room for this byte, because Add empties the block as soon as it is full and so
  // leaves at most 63 bytes.
  block_[blockUsed_++] = kPaddingStart;
  // A tail of 55 bytes plus the marker leaves exactly the 8 bytes the length needs. With 56 it no
  // longer fits, so this block is filled with zeros and the length goes into another.
  if (blockUsed_ > kBlockSize - kLengthFieldSize) {
    std::memset(block_.data() + blockUsed_, 0, kBlockSize - blockUsed_);
    Compress(block_.data());
    blockUsed_ = 0;
  }
  std::memset(block_.data() + blockUsed_, 0, kBlockSize - kLengthFieldSize - blockUsed_);
  for (std::size_t i = 0; i < kLengthFieldSize; ++i) {
    // Written from the last byte backwards, which makes the length big-endian.
    block_[kBlockSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  Compress(block_.data());
  Digest digest{};
  for (std::size_t i = 0; i < state_.size(); ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
  }
  return digest;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : hash.Finish()) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

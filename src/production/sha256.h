#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4), fed in pieces. The job log names a file by it, so a
// line can be matched to the build that made the file.
class Sha256 {
 public:
  static constexpr std::size_t kDigestSize = 32;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  void Add(std::string_view bytes);
  // The digest of everything added; the object is used up.
  Digest Finish();

 private:
  static constexpr std::size_t kBlockSize = 64;
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, kBlockSize> block_{};
  std::size_t blockUsed_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// The digest of `bytes` in lower-case hexadecimal, 64 characters.
std::string Sha256Hex(std::string_view bytes);

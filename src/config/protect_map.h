#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class PartDatabase;

// One entry of the block map: a run of equal protection ranges.
struct ProtectBlock {
  std::uint32_t pageSize = 0;
  std::uint32_t firstPage = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
  std::uint32_t pagesPerRange = 0;
  std::uint32_t maskWord = 0;  // 0 low word, 1 high word
  std::uint32_t firstCounter = 0;
  std::string label;  // empty, or "Read protection"
};

using ProtectBlockMap = std::array<ProtectBlock, 8>;

// One range as ForEachProtectRange hands it out.
struct ProtectRange {
  std::string label;
  std::uint32_t firstPage = 0;
  std::uint32_t lastPage = 0;
  std::uint32_t firstOffset = 0;
  std::uint32_t lastOffset = 0;
  std::uint32_t maskWord = 0;
  std::uint32_t counter = 0;
  int bit = 0;  // RangeBitNumber
};

// The 64-bit protection mask as two 32-bit words.
struct ProtectionMask {
  std::uint32_t low = 0;
  std::uint32_t high = 0;

  static ProtectionMask FromU64(std::uint64_t value) {
    return {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
  }
  std::uint64_t ToU64() const { return (std::uint64_t{high} << 32) | low; }
  bool IsSet(int bit) const { return (ToU64() >> bit) & 1U; }
  void Set(int bit) { *this = FromU64(ToU64() | (std::uint64_t{1} << bit)); }
};

int RangeBitNumber(std::uint32_t maskWord, std::uint32_t counter);

// Builds the map of `part` from the part database.
void BuildProtectBlockMap(ProtectBlockMap& map, const PartDatabase& db, const std::string& part);

void ForEachProtectRange(const ProtectBlockMap& map,
                         const std::function<void(const ProtectRange&)>& visit);

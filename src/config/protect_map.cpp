#include "config/protect_map.h"

#include "config/part_database.h"

namespace {

constexpr std::uint32_t kPageSize = 512;
constexpr std::uint32_t k32K = 0x8000;
constexpr std::uint32_t k64K = 0x10000;
constexpr char kReadProtection[] = "Read protection";

// One run of equal ranges, as the block tables give it.
struct EntryShape {
  std::uint32_t pagesPerRange;
  std::uint32_t ranges;
  std::uint32_t maskWord;
  std::uint32_t firstCounter;  // relative to the block's first counter
  const char* label;
};

// Block 1 sits in the high word; its counters start at 0.
constexpr EntryShape kBlock1Of32K[] = {{2, 30, 1, 0, ""}, {4, 1, 1, 30, ""}};
constexpr EntryShape kBlock1Of64K[] = {{4, 30, 1, 0, ""}, {8, 1, 1, 30, ""}};
// Block 0 sits in the low word; counters are relative to the running counter,
// so that every range keeps a low-word bit of its own (counters modulo 32).
constexpr EntryShape kBlock0Of64K[] = {{4, 31, 0, 0, ""}, {4, 1, 0, 31, kReadProtection}};
constexpr EntryShape kBlock0Of32K[] = {
    {2, 29, 0, 0, ""}, {2, 2, 0, 29, ""}, {4, 1, 0, 31, kReadProtection}};

// Adds the entries of one block one after another from `offset`.
template <std::size_t N>
void AddBlock(ProtectBlockMap& map, std::size_t& slot, std::uint32_t offset, std::uint32_t counter,
              const EntryShape (&entries)[N]) {
  for (const auto& shape : entries) {
    if (slot >= map.size()) return;
    const std::uint32_t bytes = shape.pagesPerRange * kPageSize * shape.ranges;
    ProtectBlock& block = map[slot++];
    block.pageSize = kPageSize;
    block.firstPage = offset / kPageSize;
    block.start = offset;
    block.end = offset + bytes - 1;
    block.pagesPerRange = shape.pagesPerRange;
    block.maskWord = shape.maskWord;
    block.firstCounter = counter + shape.firstCounter;
    block.label = shape.label;
    offset += bytes;
  }
}

}  // namespace

int RangeBitNumber(std::uint32_t maskWord, std::uint32_t counter) {
  return static_cast<int>(32 * maskWord + counter % 32);
}

void BuildProtectBlockMap(ProtectBlockMap& map, const PartDatabase& db, const std::string& part) {
  map.fill(ProtectBlock{});

  // Starting values, kept when a value does not parse; the second value of a
  // pair is read only when the first one parsed.
  std::uint32_t romStart = 0x80000;
  std::uint32_t romEnd = 0x8F7FF;
  if (db.ReadPartNumber(part, "ROMStart", "0x80000", romStart)) {
    db.ReadPartNumber(part, "ROMEnd", "0x8F7FF", romEnd);
  }
  std::uint32_t block0Size = k32K;
  std::uint32_t block1Size = 0;
  if (db.ReadPartNumber(part, "FBlk0Sz", "0x10000", block0Size)) {
    db.ReadPartNumber(part, "FBlk1Sz", "0x0", block1Size);
  }

  const std::uint32_t flashSize = romEnd - romStart + 1;
  const std::uint32_t b1 = flashSize > block0Size ? block1Size : 0;

  std::size_t slot = 0;
  std::uint32_t offset = 0;
  std::uint32_t counter = 0;
  if (b1 == k32K) {
    AddBlock(map, slot, 0, 0, kBlock1Of32K);
    offset = b1;
    counter = 31;
  } else if (b1 == k64K) {
    AddBlock(map, slot, 0, 0, kBlock1Of64K);
    offset = b1;
    counter = 32;
  }

  if (block0Size == k64K) {
    AddBlock(map, slot, offset, counter, kBlock0Of64K);
  } else if (block0Size == k32K) {
    AddBlock(map, slot, offset, counter, kBlock0Of32K);
  }
}

void ForEachProtectRange(const ProtectBlockMap& map,
                         const std::function<void(const ProtectRange&)>& visit) {
  for (const ProtectBlock& block : map) {
    if (block.start == block.end) return;
    const std::uint32_t step = block.pagesPerRange * block.pageSize;
    std::uint32_t offset = block.start;
    std::uint32_t page = block.firstPage;
    std::uint32_t counter = block.firstCounter;
    while (offset < block.end) {
      const std::uint32_t last = offset + step - 1;
      visit({block.label, page, page + block.pagesPerRange - 1, offset, last, block.maskWord,
             counter, RangeBitNumber(block.maskWord, counter)});
      // An entry that does not advance, or runs past the top of the address
      // space, has no further ranges.
      const std::uint32_t next = last + 1;
      if (next <= offset) break;
      page += block.pagesPerRange;
      ++counter;
      offset = next;
    }
  }
}

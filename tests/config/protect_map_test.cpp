#include "config/protect_map.h"

#include <gtest/gtest.h>

#include <set>

#include "config/part_database.h"
#include "config/settings_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

std::vector<ProtectRange> Ranges(const ProtectBlockMap& map) {
  std::vector<ProtectRange> ranges;
  ForEachProtectRange(map, [&](const ProtectRange& r) { ranges.push_back(r); });
  return ranges;
}

class ProtectMapTest : public testing::Test {
 protected:
  TempDir dir_;
  PartDatabase db_{dir_.File("kvtchip.ini")};

  // The ranges of a part whose section holds `keys`.
  std::vector<ProtectRange> RangesOf(const std::string& keys) {
    WriteFile(db_.Path(), "[P]\n" + keys);
    ProtectBlockMap map;
    BuildProtectBlockMap(map, db_, "P");
    return Ranges(map);
  }

  // Checks a run of ranges: `count` ranges of `pages` pages from `firstPage`,
  // whose bits are `firstBit`, `firstBit` + 1, ... modulo 32 within the word.
  static void ExpectRun(const std::vector<ProtectRange>& ranges, std::size_t from,
                        std::size_t count, std::uint32_t pages, std::uint32_t firstPage,
                        int firstBit, const std::string& label = "") {
    ASSERT_LE(from + count, ranges.size());
    const int word = firstBit / 32;
    for (std::size_t i = 0; i < count; ++i) {
      const ProtectRange& r = ranges[from + i];
      const std::uint32_t page = firstPage + static_cast<std::uint32_t>(i) * pages;
      EXPECT_EQ(r.firstPage, page) << "range " << from + i;
      EXPECT_EQ(r.lastPage, page + pages - 1) << "range " << from + i;
      EXPECT_EQ(r.firstOffset, page * 512) << "range " << from + i;
      EXPECT_EQ(r.lastOffset, (page + pages) * 512 - 1) << "range " << from + i;
      EXPECT_EQ(r.bit, word * 32 + (firstBit % 32 + static_cast<int>(i)) % 32)
          << "range " << from + i;
      EXPECT_EQ(r.maskWord, static_cast<std::uint32_t>(word));
      EXPECT_EQ(r.label, label);
    }
  }
};

TEST_F(ProtectMapTest, WithoutADatabaseOne64KBlockOf32Ranges) {
  ProtectBlockMap map;
  BuildProtectBlockMap(map, PartDatabase(dir_.File("none.ini")), "TOLM3107");
  const auto ranges = Ranges(map);
  ASSERT_EQ(ranges.size(), 32U);
  ExpectRun(ranges, 0, 31, 4, 0, 0);
  EXPECT_EQ(ranges[30].lastOffset, 0xF7FFU);
  ExpectRun(ranges, 31, 1, 4, 124, 31, "Read protection");
  EXPECT_EQ(ranges[31].firstOffset, 0xF800U);

  ProtectionMask all;
  for (const auto& r : ranges) all.Set(r.bit);
  EXPECT_EQ(FormatMask(all.ToU64()), "0x00000000ffffffff");
}

TEST_F(ProtectMapTest, AMissingSectionGivesTheDefaultsToo) {
  EXPECT_EQ(RangesOf("").size(), 32U);
  WriteFile(db_.Path(), "[OTHER]\nFBlk0Sz=0x8000\n");
  ProtectBlockMap map;
  BuildProtectBlockMap(map, db_, "P");
  EXPECT_EQ(Ranges(map).size(), 32U);
  EXPECT_EQ(map[0].pagesPerRange, 4U);
}

TEST_F(ProtectMapTest, TwoBlocksOf64K) {
  const auto ranges =
      RangesOf("ROMStart=0x80000\nROMEnd=0x9F7FF\nFBlk0Sz=0x10000\nFBlk1Sz=0x10000\n");
  ASSERT_EQ(ranges.size(), 63U);
  ExpectRun(ranges, 0, 30, 4, 0, 32);
  ExpectRun(ranges, 30, 1, 8, 120, 62);
  ExpectRun(ranges, 31, 31, 4, 128, 0);
  EXPECT_EQ(ranges[31].firstOffset, 0x10000U);
  EXPECT_EQ(ranges[61].lastOffset, 0x1F7FFU);
  ExpectRun(ranges, 62, 1, 4, 252, 31, "Read protection");
  EXPECT_EQ(ranges[62].firstOffset, 0x1F800U);

  std::set<int> bits;
  for (const auto& r : ranges) bits.insert(r.bit);
  EXPECT_EQ(bits.size(), 63U);
  EXPECT_EQ(bits.count(63), 0U);
}

TEST_F(ProtectMapTest, A32KBlock1BeforeA64KBlock0) {
  const auto ranges =
      RangesOf("ROMStart=0x80000\nROMEnd=0x97FFF\nFBlk0Sz=0x10000\nFBlk1Sz=0x8000\n");
  ASSERT_EQ(ranges.size(), 63U);
  ExpectRun(ranges, 0, 30, 2, 0, 32);
  ExpectRun(ranges, 30, 1, 4, 60, 62);
  // Block 0 starts at counter 31: bit 31, then 0, 1, ...
  ExpectRun(ranges, 31, 31, 4, 64, 31);
  EXPECT_EQ(ranges[31].firstOffset, 0x8000U);
  EXPECT_EQ(ranges[32].bit, 0);
  EXPECT_EQ(ranges[61].bit, 29);
  ExpectRun(ranges, 62, 1, 4, 188, 30, "Read protection");
}

TEST_F(ProtectMapTest, A32KBlock0GivesEveryRangeALowBitOfItsOwn) {
  const auto ranges = RangesOf("ROMStart=0x80000\nROMEnd=0x87FFF\nFBlk0Sz=0x8000\nFBlk1Sz=0x0\n");
  ASSERT_EQ(ranges.size(), 32U);
  ExpectRun(ranges, 0, 29, 2, 0, 0);
  ExpectRun(ranges, 29, 2, 2, 58, 29);
  ExpectRun(ranges, 31, 1, 4, 62, 31, "Read protection");
  // The read-protection range reaches 0x400 bytes past the block's end.
  EXPECT_EQ(ranges[31].lastOffset, 0x83FFU);
}

TEST_F(ProtectMapTest, A32KBlock0AfterABlock1KeepsDistinctLowBits) {
  struct Case {
    const char* block1;
    std::size_t block1Ranges;
    int firstBlock0Bit;
  };
  for (const Case& c : {Case{"0x8000", 31, 31}, Case{"0x10000", 31, 0}}) {
    const auto ranges = RangesOf(
        std::string("ROMStart=0x0\nROMEnd=0x1FFFF\nFBlk0Sz=0x8000\nFBlk1Sz=") + c.block1 + "\n");
    ASSERT_EQ(ranges.size(), c.block1Ranges + 32) << c.block1;
    std::set<int> lowBits;
    for (std::size_t i = c.block1Ranges; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i].maskWord, 0U);
      lowBits.insert(ranges[i].bit);
    }
    EXPECT_EQ(lowBits.size(), 32U) << c.block1;
    EXPECT_EQ(ranges[c.block1Ranges].bit, c.firstBlock0Bit) << c.block1;
    EXPECT_EQ(ranges.back().label, "Read protection");
  }
}

struct LayoutCase {
  const char* keys;
  std::size_t ranges;
  std::uint32_t firstPagesPerRange;  // of the first range
};

TEST_F(ProtectMapTest, ReadOrderAndStartingValues) {
  const LayoutCase cases[] = {
      // FBlk0Sz present but not in "0x" form: 32 KB, and FBlk1Sz is not read.
      {"ROMStart=0x80000\nROMEnd=0x9FFFF\nFBlk0Sz=65536\nFBlk1Sz=0x10000\n", 32, 2},
      // FBlk0Sz missing: 64 KB, and FBlk1Sz is read.
      {"ROMStart=0x80000\nROMEnd=0x9FFFF\nFBlk1Sz=0x10000\n", 63, 4},
      // ROMStart not in "0x" form: ROMEnd is not read, the flash stays 0xF800
      // bytes, so there is no block 1.
      {"ROMStart=524288\nROMEnd=0x9FFFF\nFBlk0Sz=0x10000\nFBlk1Sz=0x10000\n", 32, 4},
      // A flash of exactly 64 KB has no block 1, whatever FBlk1Sz says.
      {"ROMStart=0x80000\nROMEnd=0x8FFFF\nFBlk0Sz=0x10000\nFBlk1Sz=0x10000\n", 32, 4},
      // ROMEnd below ROMStart: the size wraps, block 1 is present.
      {"ROMStart=0x80000\nROMEnd=0x7FFFE\nFBlk0Sz=0x10000\nFBlk1Sz=0x10000\n", 63, 4},
      // A block 1 of another size adds nothing and block 0 starts at 0.
      {"ROMStart=0x80000\nROMEnd=0x9FFFF\nFBlk0Sz=0x10000\nFBlk1Sz=0x4000\n", 32, 4},
      // A block 0 of another size adds nothing.
      {"ROMStart=0x80000\nROMEnd=0x9FFFF\nFBlk0Sz=0x20000\nFBlk1Sz=0x0\n", 0, 0},
      {"ROMStart=0x80000\nROMEnd=0xBFFFF\nFBlk0Sz=0x20000\nFBlk1Sz=0x10000\n", 31, 4},
  };
  for (const auto& c : cases) {
    const auto ranges = RangesOf(c.keys);
    ASSERT_EQ(ranges.size(), c.ranges) << c.keys;
    if (!ranges.empty()) {
      EXPECT_EQ(ranges[0].lastPage - ranges[0].firstPage + 1, c.firstPagesPerRange) << c.keys;
    }
  }
}

TEST(ForEachProtectRangeTest, StopsAtTheFirstEmptySlotAndAfterEightSlots) {
  ProtectBlockMap map;
  for (std::uint32_t i = 0; i < map.size(); ++i) {
    map[i] = {512, i * 2, i * 1024, i * 1024 + 1023, 2, 0, i, ""};
  }
  EXPECT_EQ(Ranges(map).size(), 8U);

  map[3] = ProtectBlock{};
  const auto ranges = Ranges(map);
  ASSERT_EQ(ranges.size(), 3U);
  EXPECT_EQ(ranges[2].firstOffset, 2048U);
}

TEST(ForEachProtectRangeTest, EntriesThatCannotAdvanceEndTheirWalk) {
  ProtectBlockMap map;
  map[0] = {512, 0, 0, 0x1000, 0, 0, 0, ""};               // no pages per range
  map[1] = {512, 0, 0xFFFFF000, 0xFFFFFFFF, 8, 0, 0, ""};  // up to the top of the address space
  const auto ranges = Ranges(map);
  ASSERT_EQ(ranges.size(), 2U);
  EXPECT_EQ(ranges[1].firstOffset, 0xFFFFF000U);
  EXPECT_EQ(ranges[1].lastOffset, 0xFFFFFFFFU);
}

TEST(RangeBitNumberTest, WordAndCounterModulo32) {
  EXPECT_EQ(RangeBitNumber(0, 0), 0);
  EXPECT_EQ(RangeBitNumber(0, 31), 31);
  EXPECT_EQ(RangeBitNumber(0, 32), 0);
  EXPECT_EQ(RangeBitNumber(0, 62), 30);
  EXPECT_EQ(RangeBitNumber(1, 30), 62);
  EXPECT_EQ(RangeBitNumber(1, 33), 33);
}

// Every model of the shipped part database gives a map that covers its
// flash with contiguous ranges, one bit each, ending in the read-protection
// range.
TEST(ShippedPartDatabaseTest, EveryModelHasASensibleMap) {
  const PartDatabase db(PELWICK_SOURCE_DIR "/data/kvtchip.ini");
  const auto names = db.ListPartNames();
  ASSERT_TRUE(names.has_value());
  ASSERT_GE(names->size(), 8U);
  EXPECT_EQ(names->front(), "TOLM3101");
  EXPECT_EQ(names->back(), "TOLM3108");
  for (const auto& name : *names) {
    SCOPED_TRACE(name);
    std::uint32_t romStart = 0, romEnd = 0, kStart = 0;
    ASSERT_TRUE(db.ReadPartNumber(name, "ROMStart", "-1", romStart));
    ASSERT_TRUE(db.ReadPartNumber(name, "ROMEnd", "-1", romEnd));
    ASSERT_TRUE(db.ReadPartNumber(name, "KStart", "-1", kStart));
    EXPECT_LT(kStart, romEnd);
    EXPECT_GT(kStart, romStart);
    const std::uint32_t flashSize = romEnd - romStart + 1;

    ProtectBlockMap map;
    BuildProtectBlockMap(map, db, name);
    const auto ranges = Ranges(map);
    ASSERT_GE(ranges.size(), 32U);
    std::set<int> bits;
    std::uint32_t next = 0;
    for (const auto& r : ranges) {
      EXPECT_EQ(r.firstOffset, next);
      next = r.lastOffset + 1;
      bits.insert(r.bit);
    }
    EXPECT_EQ(bits.size(), ranges.size());
    EXPECT_EQ(ranges.back().label, "Read protection");
    // The page ranges lie within the flash; the ranges end at its end.
    EXPECT_LT(ranges[ranges.size() - 2].lastOffset, flashSize);
    EXPECT_GE(ranges.back().lastOffset + 1, flashSize);
  }
  std::uint32_t unused = 0;
  EXPECT_TRUE(db.ReadPartNumber("TOLM3107", "FBlk0Sz", "0x0", unused));
}

}  // namespace

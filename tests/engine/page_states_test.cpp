#include "engine/page_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/part_database.h"
#include "engine/flash_layout.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Two 64 KB blocks with the kernel in the last 2 KB, as the largest parts.
constexpr const char* kTwoBlocks =
    "ROMStart=0x80000\nROMEnd=0x9FFFF\nKStart=0x9F800\nFBlk0Sz=0x10000\nFBlk1Sz=0x10000\n";
// One 32 KB block, as the smallest parts.
constexpr const char* kSmall =
    "ROMStart=0x80000\nROMEnd=0x87FFF\nKStart=0x87800\nFBlk0Sz=0x8000\nFBlk1Sz=0x0\n";

class FlashLayoutTest : public testing::Test {
 protected:
  TempDir dir_;
  PartDatabase db_{dir_.File("kvtchip.ini")};

  FlashLayout LayOut(const std::string& keys, std::optional<ProtectionMask> mask = {}) {
    WriteFile(db_.Path(), "[P]\n" + keys);
    return LayOutFlash(db_, "P", mask);
  }
};

struct BandsCase {
  const char* name;
  const char* keys;
  std::uint32_t pageCount;
  std::uint32_t kernelPage;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;  // first page, pages
};

TEST_F(FlashLayoutTest, PagesKernelAndBandsFollowThePart) {
  const BandsCase cases[] = {
      {"two 64 KB blocks", kTwoBlocks, 256, 252, {{0, 128}, {128, 128}}},
      // The read-protection range reaches past the 32 KB block: cut off.
      {"one 32 KB block", kSmall, 64, 60, {{0, 64}}},
      // A 32 KB block 1 before a 64 KB block 0, in a 96 KB flash.
      {"32 KB and 64 KB",
       "ROMStart=0x80000\nROMEnd=0x97FFF\nKStart=0x97800\nFBlk0Sz=0x10000\nFBlk1Sz=0x8000\n",
       192,
       188,
       {{0, 64}, {64, 128}}},
      // Nothing in the database: the whole window, the default 64 KB block
      // and the rest of the window as a band of its own; no kernel in it.
      {"unknown part", "", 256, 256, {{0, 128}, {128, 128}}},
      // A block size the map does not know: one band.
      {"odd block size",
       "ROMStart=0x80000\nROMEnd=0x9FFFF\nFBlk0Sz=0x20000\n",
       256,
       256,
       {{0, 256}}},
  };
  for (const BandsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FlashLayout layout = LayOut(c.keys);
    EXPECT_EQ(layout.pageCount, c.pageCount);
    EXPECT_EQ(layout.kernelPage, c.kernelPage);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
    for (const FlashBand& band : layout.bands) bands.emplace_back(band.firstPage, band.pageCount);
    EXPECT_EQ(bands, c.bands);
  }
}

// A block of the map from page `first` up to page `end` (not included),
// with its ranges in mask word `word`.
ProtectBlock Block(std::uint32_t first, std::uint32_t end, std::uint32_t word) {
  ProtectBlock block;
  block.pageSize = kFlashPageSize;
  block.firstPage = first;
  block.start = first * kFlashPageSize;
  block.end = end * kFlashPageSize - 1;
  block.maskWord = word;
  return block;
}

struct MapBandsCase {
  const char* name;
  std::vector<ProtectBlock> blocks;
  std::uint32_t pageCount;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;  // first page, pages
};

TEST(FlashBands, FollowTheBlocksOfAnyMap) {
  const MapBandsCase cases[] = {
      {"a block's ranges make one band",
       {Block(0, 8, 1), Block(8, 16, 1), Block(16, 32, 0)},
       32,
       {{0, 16}, {16, 16}}},
      {"pages past the last block", {Block(0, 8, 0)}, 16, {{0, 8}, {8, 8}}},
      {"cut to the part's pages", {Block(0, 8, 1), Block(8, 32, 0)}, 16, {{0, 8}, {8, 8}}},
      // The gap's band belongs to no block, whatever word the blocks around it have.
      {"a gap between blocks of one word",
       {Block(0, 8, 0), Block(12, 16, 0)},
       16,
       {{0, 8}, {8, 4}, {12, 4}}},
  };
  for (const MapBandsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProtectBlockMap map;
    std::copy(c.blocks.begin(), c.blocks.end(), map.begin());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
    for (const FlashBand& band : FlashBands(map, c.pageCount)) {
      bands.emplace_back(band.firstPage, band.pageCount);
    }
    EXPECT_EQ(bands, c.bands);
  }
}

TEST_F(FlashLayoutTest, ProtectedPagesAreTheMasksRangesWithoutReadProtection) {
  // Block 1's first range is bit 32, block 0's first range bit 0 (pages
  // 128 to 131), block 0's read protection bit 31.
  ProtectionMask mask;
  mask.Set(0);
  mask.Set(32);
  mask.Set(31);
  const FlashLayout layout = LayOut(kTwoBlocks, mask);
  std::vector<std::uint32_t> pages;
  for (std::uint32_t page = 0; page < kFlashPageCount; ++page) {
    if (layout.protectedPages.test(page)) pages.push_back(page);
  }
  EXPECT_EQ(pages, (std::vector<std::uint32_t>{0, 1, 2, 3, 128, 129, 130, 131}));
  // Protection off: the mask selects nothing.
  EXPECT_TRUE(LayOut(kTwoBlocks).protectedPages.none());
}

FlashLayout SmallLayout() {
  FlashLayout layout;
  layout.pageCount = 16;
  layout.kernelPage = 14;
  layout.bands = {{0, 16}};
  layout.protectedPages.set(10);
  layout.protectedPages.set(2);
  return layout;
}

PageMap Pages(std::initializer_list<std::uint32_t> pages) {
  PageMap map;
  for (std::uint32_t page : pages) map.set(page);
  return map;
}

std::string Row(const PageStates& states) {
  // One letter per page: Outside, Kernel, Protected, To do, Erased,
  // Written, Verified, Unchanged, Failed.
  std::string row;
  for (std::uint32_t page = 0; page < states.PageCount(); ++page) {
    row += "okptewvuf"[static_cast<int>(states.State(page))];
  }
  return row;
}

struct Event {
  std::uint32_t page;
  PageStep step;
};

struct JobCase {
  const char* name;
  PageMap mapped;
  std::vector<Event> events;
  const char* expected;
};

TEST(PageStates, JobsMoveTheirPagesOn) {
  using enum PageStep;
  const JobCase cases[] = {
      {"before any job", PageMap(), {}, "oopooooooopoookk"},
      {"mapped only", Pages({0, 1, 2, 3}), {}, "ttttoooooopoookk"},
      {"written and verified",
       Pages({0, 1, 2}),
       {{0, Erased}, {1, Erased}, {2, Erased}, {0, Written}, {1, Written}, {0, Verified}},
       "vweooooooopoookk"},
      {"only changed",
       Pages({4, 5, 6, 7}),
       {{4, Unchanged}, {5, Unchanged}, {6, Erased}, {6, Written}, {6, Verified}},
       "oopouuvtoopoookk"},
      // A failed page stays failed whatever follows; the ones after it stay to do.
      {"refused write",
       Pages({0, 1, 2, 3}),
       {{0, Written}, {1, Written}, {1, Failed}, {1, Written}, {1, Verified}},
       "wfttoooooopoookk"},
      // A protected page the file touches moves on like the others.
      {"protected in the file", Pages({2, 10}), {{2, Written}}, "oowoooooootoookk"},
      // A mass erase maps no page and erases every one below the kernel;
      // pages the part does not have are not drawn.
      {"mass erase", PageMap(), {{0, Erased}, {13, Erased}, {40, Erased}}, "eopooooooopooekk"},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    PageStates states(SmallLayout());
    if (c.mapped.any() || !c.events.empty()) states.Map(c.mapped);
    for (const Event& event : c.events) states.Step(event.page, event.step);
    EXPECT_EQ(Row(states), c.expected);
  }
}

TEST(PageStates, ANewJobOrFileStartsAfresh) {
  PageStates states(SmallLayout());
  states.Map(Pages({0, 1}));
  states.Step(0, PageStep::Failed);
  states.Step(1, PageStep::Written);
  EXPECT_TRUE(states.Protected(2));
  states.Map(Pages({0}));
  EXPECT_EQ(Row(states), "topooooooopoookk");
  states.Forget();
  EXPECT_EQ(Row(states), "oopooooooopoookk");
  FlashLayout other = SmallLayout();
  other.protectedPages.reset();
  states.SetLayout(other);
  EXPECT_EQ(Row(states), "ooooooooooooookk");
}

TEST(PageStates, RevisionChangesOnlyWithAState) {
  PageStates states(SmallLayout());
  states.Map(Pages({0}));
  const std::uint64_t mapped = states.Revision();
  states.Map(Pages({0}));
  EXPECT_EQ(states.Revision(), mapped);
  states.Step(0, PageStep::Written);
  const std::uint64_t written = states.Revision();
  EXPECT_NE(written, mapped);
  // The second write into the page, and a page outside the part, change nothing.
  states.Step(0, PageStep::Written);
  states.Step(200, PageStep::Written);
  EXPECT_EQ(states.Revision(), written);
  states.Forget();
  EXPECT_NE(states.Revision(), written);
}

TEST(PageStates, CountsArePerState) {
  PageStates states(SmallLayout());
  states.Map(Pages({0, 1, 2}));
  states.Step(0, PageStep::Unchanged);
  states.Step(1, PageStep::Verified);
  const auto counts = states.Counts();
  EXPECT_EQ(counts[static_cast<int>(PageState::Unchanged)], 1U);
  EXPECT_EQ(counts[static_cast<int>(PageState::Verified)], 1U);
  EXPECT_EQ(counts[static_cast<int>(PageState::ToDo)], 1U);
  EXPECT_EQ(counts[static_cast<int>(PageState::Protected)], 1U);
  EXPECT_EQ(counts[static_cast<int>(PageState::Kernel)], 2U);
  EXPECT_EQ(counts[static_cast<int>(PageState::OutsideFile)], 10U);
}

}  // namespace

/*
 * Checks where the bytes of a HEX file end up in the page image of the flash window. Each test
 * builds HEX text, and Page() takes it through a scratch file, the job's file reader and
 * LoadWindowImage to the 512 bytes of one page. The window is 0x20000 bytes, 256 pages, and higher
 * addresses wrap into it; bytes the file leaves out read 0xFF.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/verify_pass.h"
#include "image/page_signature.h"
#include "support/hex_text.h"

namespace {

PageBytes Page(const std::string& file, std::uint32_t page) {
  const std::string path = ScratchPath("window_image.hex");
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read back.
  std::ofstream(path) << file;
  const JobHexFileReading reading = ReadJobHexFile(path);
  EXPECT_TRUE(reading.Ok()) << reading.problem->Message();
  HexImage image;
  LoadWindowImage(image, reading.file);
  return WindowPageBytes(image, page);
}

TEST(WindowImage, UnwrittenBytesReadErased) {
  const auto page = Page(Record(0, {1, 2, 3, 4}) + ":00000001FF\n", 0);
  EXPECT_EQ(page[0], 1);
  EXPECT_EQ(page[3], 4);
  for (std::size_t i = 4; i < page.size(); ++i) {
    ASSERT_EQ(page[i], 0xFF) << i;
  }
  PageBytes erased;
  erased.fill(0xFF);
  // Page 1 starts at 0x200, past the four bytes, so the file leaves all of it erased.
  EXPECT_EQ(Page(Record(0, {1, 2, 3, 4}), 1), erased);
}

// Each case puts 4 bytes somewhere and looks at the page they must land in.
struct PlacementCase {
  std::string name;
  std::string file;
  std::uint32_t page;
  std::size_t offset;
};

TEST(WindowImage, DataAboveTheWindowLandsWhereTheBoardWritesIt) {
  const std::vector<std::uint8_t> bytes = {0xDE, 0xAD, 0xBE, 0xEF};
  // The page is the address modulo 0x20000, divided by 512: 0x30010 becomes 0x10010, which is page
  // 128, offset 0x10.
  const PlacementCase cases[] = {
      {"linked at 0x80000", Extended(0x0008) + Record(0x0200, bytes), 1, 0},
      {"at 0x30000", Extended(0x0003) + Record(0x0010, bytes), 128, 0x10},
      {"at 0x9F600", Extended(0x0009) + Record(0xF600, bytes), 0xFB, 0},
      {"below the window", Record(0x1FC, bytes), 0, 0x1FC},
  };
  for (const auto& c : cases) {
    const auto page = Page(c.file, c.page);
    EXPECT_EQ(std::vector<std::uint8_t>(page.begin() + c.offset, page.begin() + c.offset + 4),
              bytes)
        << c.name;
  }
}

TEST(WindowImage, RecordAcrossTheEndOfTheWindowWrapsToItsStart) {
  // The record starts at 0x1FFFE, so two bytes fill offsets 510 and 511 of page 255 and the other
  // two go on at page 0.
  const std::string file = Extended(0x0001) + Record(0xFFFE, {0x11, 0x22, 0x33, 0x44});
  const auto last = Page(file, 255);
  EXPECT_EQ(last[510], 0x11);
  EXPECT_EQ(last[511], 0x22);
  const auto first = Page(file, 0);
  EXPECT_EQ(first[0], 0x33);
  EXPECT_EQ(first[1], 0x44);
  EXPECT_EQ(first[2], 0xFF);
}

TEST(WindowImage, ErasedPageSignature) {
  // The board's signature of an erased page, as the loader computes it.
  const auto page = Page(Record(0x400, {0}), 0);
  EXPECT_EQ(PageSignature(127, page.data()), 0x5DCEF9u);
}

}  // namespace

namespace {

// The image holds what the write pass sends: long records whole, and
// nothing in the pages the file does not touch.
TEST(WindowImage, HoldsWhatTheWritePassSends) {
  std::vector<std::uint8_t> longRecord(255);
  for (std::size_t i = 0; i < longRecord.size(); ++i) {
    longRecord[i] = static_cast<std::uint8_t>(i);
  }
  const std::string file = Record(0x100, longRecord) + ":00000001FF\n";
  const auto page0 = Page(file, 0);
  // 0x100 plus 255 bytes ends just before 0x1FF, which leaves the page's last byte erased.
  EXPECT_EQ(std::vector<std::uint8_t>(page0.begin() + 0x100, page0.begin() + 0x1FF), longRecord);
  EXPECT_EQ(page0[0x1FF], 0xFF);
  EXPECT_EQ(Page(file, 4)[0], 0xFF);
}

}  // namespace

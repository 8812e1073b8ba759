/*
 * Gives S-record texts to ReadSRecordImage and checks the returned ImageContent. A good text
 * yields one block for each data record that holds bytes, with address, data and line number; a
 * damaged one yields a fault with line and reason and no blocks. A missing end record is no fault
 * but sets endMissing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_content.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A header, data records of the three address sizes, a count and the end.
const std::string kGoodFile =
    "S00600004844521B\r\n"
    "S107001001020304DE\r\n"
    "S2060800200506C6\r\n"
    "\r\n"
    "S3060008003007BA\r\n"
    "S5030003F9\r\n"
    "S9030000FC\r\n"
    "\r\n";

// Lines are counted from 1 and blank ones count too, so the S3 record stands at place 5. The
// header, count and end records add no blocks. In S107 the count 7 covers two address bytes, four
// data bytes and the checksum.
TEST(SRecordImage, ReadsDataRecordsOfEveryAddressSizeWithTheirLines) {
  const ImageContent image = ReadSRecordImage(kGoodFile);
  ASSERT_FALSE(image.fault) << image.fault->reason;
  ASSERT_EQ(image.blocks.size(), 3u);
  EXPECT_EQ(image.blocks[0].address, 0x0010u);
  EXPECT_EQ(image.blocks[0].data, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(image.blocks[0].place, 2u);
  EXPECT_EQ(image.blocks[1].address, 0x080020u);
  EXPECT_EQ(image.blocks[1].data, (Bytes{5, 6}));
  EXPECT_EQ(image.blocks[2].address, 0x00080030u);
  EXPECT_EQ(image.blocks[2].data, (Bytes{7}));
  EXPECT_EQ(image.blocks[2].place, 5u);
  EXPECT_FALSE(image.endMissing);
}

TEST(SRecordImage, AFileWithoutItsEndRecordIsReadAndSaidToBeCutShort) {
  const ImageContent image = ReadSRecordImage("S107001001020304DE\nS1030020DC");
  ASSERT_FALSE(image.fault) << image.fault->reason;
  EXPECT_EQ(image.blocks.size(), 1u);  // the record without data adds nothing
  EXPECT_TRUE(image.endMissing);
}

// A count of 7 needs 18 characters: S1, two count digits and 14 more. An S3 record needs a count
// of at least 5 for four address bytes and the checksum, so 3 is refused. The last row puts two
// bytes at 0xFFFFFFFF, and the second would lie past the 32-bit range.
TEST(SRecordImage, RefusesDamagedFilesNamingTheLine) {
  const struct {
    std::string name;
    std::string content;
    std::size_t line;
    std::string reasonPart;
  } cases[] = {
      {"Checksum", "S00600004844521B\nS107001001020304DF\n", 2, "checksum does not add up"},
      {"AfterTheEnd", "S107001001020304DE\nS9030000FC\nS107001001020304DE\n", 3,
       "follows the end record of line 2"},
      {"AfterAnS7End", "S107001001020304DE\nS70500080000F2\n\nS9030000FC\n", 4,
       "follows the end record of line 2"},
      {"NotAHexDigit", "S107001001020G04DE\n", 1, "character 14 ('G') is not a hexadecimal"},
      {"LongerThanItsCount", "S107001001020304DE00\n", 1, "holds 20 characters"},
      {"ShorterThanItsCount", "S10700100102DE\n", 1, "its count of 7 bytes needs 18"},
      {"CountTooSmallForTheAddress", "S3030000FC\n", 1, "too small for an S3 record"},
      {"CountRecordDisagrees", "S107001001020304DE\nS5030002FA\n", 2,
       "says 2 data records, the file holds 1"},
      {"S4", "S4030000FC\n", 1, "S4 is not an S-record type"},
      {"TextLine", "S107001001020304DE\nhello\n", 2, "not an S-record"},
      {"AByteOrderMarkInsideTheFile", "S107001001020304DE\n\xEF\xBB\xBFS9030000FC\n", 2,
       "not an S-record"},
      {"PastTheTopOfTheAddressSpace", "S307FFFFFFFF0102F9\n", 1, "past the end of the address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageContent image = ReadSRecordImage(c.content);
    // Stops here when no fault is set, since the lines below read through it.
    ASSERT_TRUE(image.fault);
    EXPECT_TRUE(image.blocks.empty());
    EXPECT_EQ(image.fault->place, c.line);
    EXPECT_NE(image.fault->reason.find(c.reasonPart), std::string::npos) << image.fault->reason;
  }
}

TEST(SRecordImage, AcceptsLowerCaseDigitsAndACountOfTwentyFourBits) {
  const ImageContent image = ReadSRecordImage("s107001001020304de\nS107001001020304de\n");
  // Records begin with a capital S.
  ASSERT_TRUE(image.fault);
  EXPECT_EQ(image.fault->place, 1u);
  // S604 carries its count in three bytes, and 000003 has to match the three data records before
  // it.
  const ImageContent lower =
      ReadSRecordImage("S107001001020304de\nS2060800200506c6\nS3060008003007BA\nS604000003F8\n");
  ASSERT_FALSE(lower.fault) << lower.fault->reason;
  EXPECT_EQ(lower.blocks.size(), 3u);
}

}  // namespace

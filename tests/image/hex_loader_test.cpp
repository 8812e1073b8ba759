/*
 * Feeds Intel HEX text to LoadHexFile and checks its callbacks and its error stream together. Load
 * wraps one run: it stores each callback as a Call and collects the messages, so a case states
 * both the records that must arrive and the complaints that must be written. Bad lines are
 * reported and skipped, while the base address from an extended record carries on to the lines
 * behind it. The last tests hand the records to AddSegment and so join reader and image.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/hex_image.h"

namespace {

struct Call {
  std::uint32_t address;
  std::vector<std::uint8_t> data;
  bool operator==(const Call&) const = default;
};

struct LoadResult {
  std::vector<Call> calls;
  std::string err;
};

LoadResult Load(const std::string& text) {
  std::istringstream in(text);
  std::ostringstream err;
  LoadResult r;
  const int result = LoadHexFile(
      in,
      [&](const std::uint8_t* data, std::uint32_t address, std::uint32_t count) {
        r.calls.push_back({address, std::vector<std::uint8_t>(data, data + count)});
        return 0;
      },
      err);
  // Bad lines do not change the result; they show in the error text.
  EXPECT_EQ(result, 0);
  r.err = err.str();
  return r;
}

// Where `line` includes its line end, the closing bracket lands on the next line of the message.
std::string InvalidLine(const std::string& line) {
  return "ERROR: Found invalid ihex line <" + line + ">\n";
}
std::string BadChecksum(const std::string& line) {
  return "ERROR: Found invalid checksum in ihex line <" + line + ">\n";
}
std::string UnknownFormat(const std::string& line) {
  return "ERROR: Found unknown format in ihex line <" + line + ">\n";
}

// The data of :0400100001020304E2, which loads at 0x10. The bytes before the checksum add up to
// 0x1E, and E2 brings the sum to 0x100, whose low byte is 0.
const std::vector<std::uint8_t> k1234 = {1, 2, 3, 4};

TEST(LoadHexFile, LinesTable) {
  // A type 04 value is shifted by 16 and a type 02 value by 4, so 0008 and 8000 both give base
  // 0x80000 and the data lands at 0x80010. A base record with a bad checksum has no effect: the
  // next data still goes to 0x10. Type 06 and the extended record without its value carry correct
  // checksums, so they get messages of their own.
  const struct {
    const char* name;
    std::string text;
    std::vector<Call> calls;
    std::string err;
  } cases[] = {
      {"base is taken as it stands",
       ":0400100001020304E2\n:020000040008F2\n:0400100001020304E2\n",
       {{0x10, k1234}, {0x80010, k1234}},
       ""},
      {"segment base unmasked", ":0200000280007C\n:0400100001020304E2\n", {{0x80010, k1234}}, ""},
      {"segment base shifted by 4",
       ":020000021000EC\n:0400100001020304E2\n",
       {{0x10010, k1234}},
       ""},
      {"records behind the end record load too",
       ":0400100001020304E2\n:00000001FF\n:0400200001020304D2\n",
       {{0x10, k1234}, {0x20, k1234}},
       ""},
      {"blanks and CR behind the checksum", ":0400100001020304E2   \r\n", {{0x10, k1234}}, ""},
      {"no line end at the end", ":0400100001020304E2", {{0x10, k1234}}, ""},
      {"lower-case digits", ":0400100001020304e2\n", {{0x10, k1234}}, ""},
      {"empty data record calls with count 0", ":00001000F0\n", {{0x10, {}}}, ""},
      {"start records ignored", ":0400000300001000E9\n:0400000500080000EF\n", {}, ""},
      {"blank lines", "\n\r\n\n", {}, ""},
      {"line not starting with a colon", "hello\n", {}, InvalidLine("hello\n")},
      {"record behind a blank",
       " :0400100001020304E2\n",
       {},
       InvalidLine(" :0400100001020304E2\n")},
      {"wrong checksum", ":0400100001020304E3\n", {}, BadChecksum(":0400100001020304E3\n")},
      {"type 06", ":0400100601020304DC\n", {}, UnknownFormat(":0400100601020304DC\n")},
      {"bad checksum of an extended record",
       ":020000040008F3\n:0400100001020304E2\n",
       {{0x10, k1234}},
       BadChecksum(":020000040008F3\n")},
      {"record shorter than its count",
       ":0500100001020304E2\n",
       {},
       BadChecksum(":0500100001020304E2\n")},
      {"record ending inside its checksum",
       ":0400100001020304E\n",
       {},
       BadChecksum(":0400100001020304E\n")},
      {"colon alone", ":\n", {}, BadChecksum(":\n")},
      {"short header", ":0400\r\n", {}, BadChecksum(":0400\r\n")},
      {"extended record without its value",
       ":00000004FC\n:0400100001020304E2\n",
       {{0x10, k1234}},
       InvalidLine(":00000004FC\n")},
      {"errors do not stop the load",
       "x\n:0400100001020304E2\n",
       {{0x10, k1234}},
       InvalidLine("x\n")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const LoadResult r = Load(tc.text);
    EXPECT_EQ(r.calls, tc.calls);
    EXPECT_EQ(r.err, tc.err);
  }
}

TEST(LoadHexFile, ShortRecordNeverYieldsBytesFromBehindItsText) {
  // Claims 8 bytes but holds 4 and its checksum. A reader that went on into
  // the line end (or the next line) could find a matching checksum there.
  const LoadResult r = Load(":0800100001020304E2\n:0400100001020304E2\n");
  // Eight data bytes would need 26 digits behind the colon and the record has 18, so it is dropped
  // whole, not cut to the four bytes it holds.
  EXPECT_EQ(r.calls, (std::vector<Call>{{0x10, k1234}}));
  EXPECT_EQ(r.err, BadChecksum(":0800100001020304E2\n"));
}

TEST(LoadHexFile, LongLineIsReadIn511CharacterPieces) {
  const std::string line(600, 'X');
  // 600 characters come as 511 and 89, and the line end belongs to the second piece.
  EXPECT_EQ(Load(line + "\n").err,
            InvalidLine(std::string(511, 'X')) + InvalidLine(std::string(89, 'X') + "\n"));
  // A record whose trailing blanks overflow the line loads; the rest of the
  // blanks come as a line of their own.
  const std::string padded = ":0400100001020304E2" + std::string(511, ' ') + "\n";
  // The text has 19 + 511 + 1 characters. The first 511 are the record and 492 blanks, which
  // leaves 19 blanks and the line end.
  const LoadResult r = Load(padded);
  EXPECT_EQ(r.calls, (std::vector<Call>{{0x10, k1234}}));
  EXPECT_EQ(r.err, InvalidLine(std::string(19, ' ') + "\n"));
}

TEST(LoadHexFile, StreamThatFailedLoadsNothing) {
  std::ifstream missing("/nonexistent/pelwick.hex");
  std::ostringstream err;
  int calls = 0;
  // An unopened stream gives result 0 and no message, just as a file of blank lines does, so a
  // caller has to check the stream itself to tell them apart.
  EXPECT_EQ(
      LoadHexFile(
          missing, [&](const std::uint8_t*, std::uint32_t, std::uint32_t) { return ++calls; }, err),
      0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(err.str(), "");
}

TEST(LoadHexFile, TopOfAddressSpaceIntoAnImage) {
  // Base 0xFFFF0000 plus offset 0xFFF8: the record's last 8 bytes would lie
  // above 0xFFFFFFFF; the image keeps the 8 that fit and nothing wraps to 0.
  HexImage image;
  std::ostringstream err;
  std::istringstream in(":02000004FFFFFC\n:10FFF800000102030405060708090A0B0C0D0E0F81\n");
  LoadHexFile(
      in,
      [&](const std::uint8_t* data, std::uint32_t address, std::uint32_t count) {
        AddSegment(image, data, address, count);
        return 0;
      },
      err);
  EXPECT_EQ(err.str(), "");
  ASSERT_TRUE(image.first);
  // The list is in address order, so bytes wrapped to address 0 would have formed the first
  // segment; a single segment at 0xFFFFFFF8 rules that out.
  EXPECT_EQ(image.first->start, 0xFFFFFFF8u);
  EXPECT_EQ(image.first->length, 8u);
  EXPECT_EQ(image.first->next, nullptr);
  std::uint8_t bytes[8];
  ASSERT_TRUE(CopyImageBytes(image, 0xFFFFFFF8u, 8, bytes));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
            (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(LoadHexFile, SampleImageFillsToOnePageRun) {
  // The demo file, loaded the way verification loads it: linked at
  // 0x80000, with no bad lines, over several pages; filling from its first
  // page to the end of its last page leaves one run of whole pages.
  std::ifstream in(PELWICK_SOURCE_DIR "/data/sample.hex");
  ASSERT_TRUE(in.is_open());
  HexImage image;
  std::ostringstream err;
  LoadHexFile(
      in,
      [&](const std::uint8_t* data, std::uint32_t address, std::uint32_t count) {
        AddSegment(image, data, address, count);
        return 0;
      },
      err);
  EXPECT_EQ(err.str(), "");
  ASSERT_TRUE(image.first);
  // Rounds down to a page of 512 bytes: 0x80123 would become 0x80000.
  const std::uint32_t start = image.first->start / 512 * 512;
  EXPECT_GE(start, 0x80000u);
  std::uint32_t bytes = 0;
  std::uint32_t end = 0;
  // As the list rises, `end` is left at the end of the last segment, while `bytes` sums the
  // lengths without the gaps.
  for (const ImageSegment* s = image.first.get(); s; s = s->next.get()) {
    bytes += s->length;
    end = s->start + s->length;
  }
  // Rounds up, and a multiple of 512 stays as it is: 0x80801 would become 0x80A00, but 0x80800
  // would not change.
  end = (end + 511) / 512 * 512;
  EXPECT_GE(end - start, 4u * 512) << "several pages";
  // The range covers the whole list, so the count of bytes already present has to equal the sum
  // taken above.
  EXPECT_EQ(FillRange(image, start, end - start, 0xFF, false), bytes);
  EXPECT_EQ(image.first->start, start);
  EXPECT_EQ(image.first->length, end - start);
  EXPECT_EQ(image.first->next, nullptr);
}

}  // namespace

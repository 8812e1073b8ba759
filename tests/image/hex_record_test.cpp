/*
 * Feeds short texts to a HexRecordReader and compares what comes out: start address, byte count,
 * data bytes and the address base that extended records leave in the reader. The base lives in the
 * reader between calls, so tests that need a known start build a new reader, while tests of that
 * memory keep one and depend on the order of records. HexDigitValue and RecordAfterOtherText are
 * tested directly, without a reader.
 */
#include "image/hex_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ParseResult {
  std::uint32_t address = 0;
  std::uint32_t count = 0;
  Bytes data;
};

// The reader is passed by reference so that a base set by one call is still there for the next.
// Just the first count bytes of the buffer are copied out, so a refused record with count 0 gives
// empty data.
ParseResult Parse(HexRecordReader& reader, std::string_view text, bool pad) {
  std::uint8_t buffer[kHexRecordDataSize] = {};
  ParseResult r;
  reader.ParseHexRecord(text, r.address, r.count, pad, buffer);
  r.data.assign(buffer, buffer + r.count);
  return r;
}

// For the characters here that are not 0-9 or A-F, the expected value is the character code minus
// 0x57, kept to eight bits: 'a' gives 0x61 - 0x57 = 10, and 'G' gives 0x47 - 0x57, which wraps to
// 0xF0.
TEST(HexDigitValue, DigitsAndOtherCharacters) {
  const struct {
    char c;
    std::uint8_t value;
  } cases[] = {
      {'0', 0},    {'7', 7},    {'9', 9},    {'A', 10},    {'C', 12},
      {'F', 15},   {'a', 10},   {'c', 12},   {'f', 15},    {'G', 0xF0},
      {'g', 0x10}, {' ', 0xC9}, {':', 0xE3}, {'\0', 0xA9}, {static_cast<char>(0xFF), 0xA8},
  };
  for (const auto& tc : cases) EXPECT_EQ(HexDigitValue(tc.c), tc.value) << "char " << int(tc.c);
}

struct RecordCase {
  const char* name;
  std::string before;  // a record parsed first, to set the base
  std::string text;
  // Padding needs both this switch on the reader and the pad argument of the call; two cases set
  // just one of them and expect the bytes unchanged.
  bool padSwitch;
  bool pad;
  std::uint32_t count;
  std::uint32_t address;  // checked only when count is not 0
  Bytes data;
};

TEST(ParseHexRecord, RecordTable) {
  const std::string longest = [] {
    // 255 bytes of 0x11 at the odd address 0x0101: padding adds one in front.
    std::string t = ":FF010100";
    // The sum starts with the count and the two address bytes; the type 00 adds nothing. With 255
    // times 0x11 it comes to 0x11F0, so the checksum is 0x100 - 0xF0 = 0x10.
    std::uint32_t sum = 0xFF + 0x01 + 0x01;
    for (int i = 0; i < 255; ++i) {
      t += "11";
      sum += 0x11;
    }
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return t + checksum;
  }();
  Bytes longestPadded(256, 0x11);
  longestPadded.front() = 0xFF;

  // A checksum brings the sum of the record's bytes to 0 modulo 256: 04+00+10+00+01+02+03+04 is
  // 0x1E, hence E2. In the padded odd start, address 0x11 moves back to 0x10 behind a leading
  // 0xFF, and the resulting 5 bytes take a second 0xFF to make 6. Signs, blanks and 0x are listed
  // because functions such as strtoul accept them, while these records must be refused. The
  // overlong texts are one character above kMaxHexRecordText; the last case sits exactly on it.
  const RecordCase cases[] = {
      {"plain data", "", ":0400100001020304E2", false, false, 4, 0x10, {1, 2, 3, 4}},
      {"odd start padded both sides",
       "",
       ":0400110001020304E1",
       true,
       true,
       6,
       0x10,
       {0xFF, 1, 2, 3, 4, 0xFF}},
      {"pad not asked", "", ":0400110001020304E1", true, false, 4, 0x11, {1, 2, 3, 4}},
      {"pad switch clear", "", ":0400110001020304E1", false, true, 4, 0x11, {1, 2, 3, 4}},
      {"odd length padded behind",
       "",
       ":03002000AABBCCAC",
       true,
       true,
       4,
       0x20,
       {0xAA, 0xBB, 0xCC, 0xFF}},
      {"even record unchanged by padding",
       "",
       ":0400100001020304E2",
       true,
       true,
       4,
       0x10,
       {1, 2, 3, 4}},
      {"checksum off by one", "", ":0400100001020304E3", false, false, 0, 0, {}},
      {"lower-case digits", "", ":0400100001020304e2", false, false, 4, 0x10, {1, 2, 3, 4}},
      {"characters behind the checksum",
       "",
       ":0400100001020304E2;junk",
       false,
       false,
       4,
       0x10,
       {1, 2, 3, 4}},
      {"linear base added",
       ":020000040001F9",
       ":0400100001020304E2",
       false,
       false,
       4,
       0x10010,
       {1, 2, 3, 4}},
      {"segment base added",
       ":020000021000EC",
       ":0400100001020304E2",
       false,
       false,
       4,
       0x10010,
       {1, 2, 3, 4}},
      {"empty data record", "", ":00001000F0", false, false, 0, 0, {}},
      {"end record", "", ":00000001FF", false, false, 0, 0, {}},
      {"start linear address", "", ":0400000500080000EF", false, false, 0, 0, {}},
      {"unknown type", "", ":0400100601020304DC", false, false, 0, 0, {}},
      {"text ends before checksum", "", ":0400100001020304", false, false, 0, 0, {}},
      {"text ends inside checksum", "", ":0400100001020304E", false, false, 0, 0, {}},
      {"text ends inside data", "", ":04001000010203", false, false, 0, 0, {}},
      {"text ends inside type", "", ":0400100", false, false, 0, 0, {}},
      {"colon only", "", ":", false, false, 0, 0, {}},
      {"empty text", "", "", false, false, 0, 0, {}},
      {"non-hex data digit", "", ":04001000010G0304E2", false, false, 0, 0, {}},
      {"signed count", "", ":+400100001020304E2", false, false, 0, 0, {}},
      {"blank in count", "", ": 400100001020304E2", false, false, 0, 0, {}},
      {"half an address", "", ":0400 10001020304E2", false, false, 0, 0, {}},
      {"0x in a data byte", "", ":040010000x020304E2", false, false, 0, 0, {}},
      {"blank before checksum", "", ":0400100001020304 E2", false, false, 0, 0, {}},
      {"longest record padded", "", longest, true, true, 256, 0x0100, longestPadded},
      {"longest text plus one", "", longest + "0", false, false, 0, 0, {}},
      {"valid record inside an overlong text",
       "",
       ":0400100001020304E2" + std::string(kMaxHexRecordText - 18, '0'),
       false,
       false,
       0,
       0,
       {}},
      {"extended record inside an overlong text",
       ":020000040003F7",
       ":020000040001F9" + std::string(kMaxHexRecordText - 14, '0'),
       false,
       false,
       0,
       0,
       {}},
      {"valid record filling the longest text",
       "",
       ":0400100001020304E2" + std::string(kMaxHexRecordText - 19, '0'),
       false,
       false,
       4,
       0x10,
       {1, 2, 3, 4}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    HexRecordReader reader;
    reader.SetPadToHalfwords(tc.padSwitch);
    if (!tc.before.empty()) Parse(reader, tc.before, false);
    // Taken after the preparing record, so the comparison below sees only what the tested text
    // does. The overlong extended record would move the base from 0x30000 to 0x10000 if its length
    // were checked too late.
    const std::uint32_t baseBefore = reader.HexAddressBase();
    const ParseResult r = Parse(reader, tc.text, tc.pad);
    EXPECT_EQ(r.count, tc.count);
    if (tc.count != 0) {
      EXPECT_EQ(r.address, tc.address);
      EXPECT_EQ(r.data, tc.data);
    }
    EXPECT_EQ(reader.HexAddressBase(), baseBefore) << "a record that is not 02/04 moved the base";
  }
}

// A type 04 value is shifted left by 16 and a type 02 value by 4, then bit 19 is cleared: 0x0009
// gives 0x00090000 and then 0x00010000, 0x9000 gives 0x90000 and then 0x10000. In 000G the last
// character counts as 0xF0, as in the HexDigitValue table, so the value is 0x00F0.
TEST(ParseHexRecord, ExtendedAddressTable) {
  const struct {
    const char* text;
    std::uint32_t base;
  } cases[] = {
      {":020000040008F2", 0},           // bit 19 cleared
      {":020000040009F1", 0x00010000},  //
      {":020000040001F9", 0x00010000},  //
      {":02000004FFFFFC", 0xFFF70000},  // only bit 19 goes
      {":020000021000EC", 0x00010000},  //
      {":0200000280007C", 0},           // segment bit 15 is base bit 19
      {":0200000290006C", 0x00010000},  //
      {":02000002FFFFFE", 0x0007FFF0},  //
      {":020000040001", 0x00010000},    // count and checksum are not examined
      {":02000004000100", 0x00010000},  // wrong checksum: still taken
      {":020000040a0b", 0x0A030000},    // lower case; bit 19 of 0x0A0B0000 cleared
      {":02000004000G", 0x00F00000},    // a non-hex character converts, is not refused
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    HexRecordReader reader;
    // Two rows expect base 0, which a new reader would show even if the record were ignored, so
    // the base starts at 0x30000.
    Parse(reader, ":020000040003F7", false);  // some base to overwrite
    EXPECT_EQ(Parse(reader, tc.text, false).count, 0u);
    EXPECT_EQ(reader.HexAddressBase(), tc.base);
  }
}

// The base needs 13 characters: the colon, 8 digits of count, address and type, and 4 of value.
// These texts have 8 to 11, so the base set before must survive.
TEST(ParseHexRecord, ExtendedRecordTooShortLeavesBase) {
  for (const char* text : {":02000004", ":0200000400", ":020000040", ":0200000"}) {
    SCOPED_TRACE(text);
    HexRecordReader reader;
    Parse(reader, ":020000040003F7", false);
    EXPECT_EQ(Parse(reader, text, false).count, 0u);
    EXPECT_EQ(reader.HexAddressBase(), 0x00030000u);
  }
}

TEST(ParseHexRecord, NeverReadsBehindTheTextsEnd) {
  // The characters just behind each view would complete a valid record.
  const std::string full = ":0400100001020304E2";
  for (std::size_t length = 0; length < full.size(); ++length) {
    // Each view shares the buffer of the full string, so a read past its length would find valid
    // digits there and return count 4.
    HexRecordReader reader;
    EXPECT_EQ(Parse(reader, std::string_view(full).substr(0, length), false).count, 0u)
        << "length " << length;
  }
  const std::string extended = ":020000040001F9";
  for (std::size_t length = 0; length < 13; ++length) {
    HexRecordReader reader;
    Parse(reader, std::string_view(extended).substr(0, length), false);
    EXPECT_EQ(reader.HexAddressBase(), 0u) << "length " << length;
  }
}

TEST(ParseHexRecord, BaseStaysUntilResetOrReplaced) {
  HexRecordReader reader;
  Parse(reader, ":020000040001F9", false);
  EXPECT_EQ(Parse(reader, ":0400100001020304E2", false).address, 0x00010010u);
  EXPECT_EQ(Parse(reader, ":0400100001020304E2", false).address, 0x00010010u);
  // A new base replaces the old one: segment 0x1000 also gives 0x10000, where adding would show
  // 0x20000.
  Parse(reader, ":020000021000EC", false);
  EXPECT_EQ(reader.HexAddressBase(), 0x00010000u);
  Parse(reader, ":020000040002F8", false);
  EXPECT_EQ(Parse(reader, ":0400100001020304E2", false).address, 0x00020010u);
  reader.ResetHexAddressBase();
  EXPECT_EQ(reader.HexAddressBase(), 0u);
  EXPECT_EQ(Parse(reader, ":0400100001020304E2", false).address, 0x10u);
}

TEST(ParseHexRecord, PaddingKeepsAlignmentOfEveryShape) {
  // Address parity and count parity in all four combinations, with the
  // base added first: the padded record is even at both ends and holds the
  // original bytes at their original addresses.
  HexRecordReader reader;
  reader.SetPadToHalfwords(true);
  EXPECT_TRUE(reader.PadToHalfwords());
  Parse(reader, ":020000040001F9", true);
  const struct {
    const char* text;
    std::uint32_t address;
    Bytes data;
  } cases[] = {
      {":020010001122BB", 0x10010, {0x11, 0x22}},
      {":01001000AA45", 0x10010, {0xAA, 0xFF}},
      {":01001100AA44", 0x10010, {0xFF, 0xAA}},
      {":020011001122BA", 0x10010, {0xFF, 0x11, 0x22, 0xFF}},
  };
  // One reader serves all rows, so the base 0x10000 from the record above holds throughout.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    const ParseResult r = Parse(reader, tc.text, true);
    EXPECT_EQ(r.address, tc.address);
    EXPECT_EQ(r.data, tc.data);
  }
}

}  // namespace

namespace {

// A record that does not begin its line is found wherever it stands; a
// colon in a line of text is not taken for one.
TEST(RecordAfterOtherText, FindsTheColonOfARecordOnly) {
  // A colon counts when ten hex digits follow it directly: two for the count, four for the
  // address, two for the type and two for the checksum. The checksum is not verified, so the
  // damaged record is still found, and a colon that fails, as in a:b, does not stop the search.
  const struct {
    const char* line;
    std::size_t at;
  } cases[] = {
      {"xx:0400100001020304E2", 2},
      {"\xEF\xBB\xBF:00000001FF", 3},
      {"; damaged :0400100001020304E3 too", 10},
      {"a:b :0000000000", 4},  // ten digits: the shortest record
      {"a:b :000000000", std::string_view::npos},
      {"built at 12:30:45", std::string_view::npos},
      {"id: 0400100001020304E2", std::string_view::npos},
      {":", std::string_view::npos},
      {"", std::string_view::npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordAfterOtherText(c.line), c.at) << c.line;
  }
}

}  // namespace

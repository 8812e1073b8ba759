/*
 * Checks how part names, values and numbers are read from an ini-style part database. The fixture
 * tests write a small file into a temporary folder and query it through one PartDatabase bound to
 * that path, while the table test of ParsePartNumber and the message test need no file. Listing
 * keeps names exactly as bracketed, and lookups must accept those names back.
 */
#include "config/part_database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

class PartDatabaseTest : public testing::Test {
 protected:
  // Declared first because path_ is built from it and db_ from path_; members are initialised in
  // declaration order.
  TempDir dir_;
  std::string path_ = dir_.File("kvtchip.ini");
  // Made before the file exists, so queries must see what a test writes later, and see it afresh
  // after each rewrite.
  PartDatabase db_{path_};
};

// The content is a std::string so that a case can hold a NUL byte; a plain C string would end
// there.
struct ListCase {
  std::string content;
  std::vector<std::string> names;
};

TEST_F(PartDatabaseTest, ListPartNames) {
  // A piece holds 511 bytes: "[" and 510 x's fill the first, and the remaining 90 x's with "]"
  // start no name. Likewise, after 511 k's "[C]" opens a new piece and is listed, but after 510
  // the "[" ends the first piece and C is lost.
  const std::string long510(510, 'x');
  const ListCase cases[] = {
      {"[TOLM3107]\nROMStart=0x80000\n", {"TOLM3107"}},
      {"[TOLM3107\nROMStart=0x80000\n", {"TOLM3107\n"}},
      {"[TOLM3107", {"TOLM3107"}},
      {"  [TOLM3107]\n", {}},
      {"[ TOLM 3107 ]\n", {" TOLM 3107 "}},
      {"no brackets\nkey=value\n", {}},
      {"", {}},
      {"[A]\n[A]\nk=v\n[B]", {"A", "A", "B"}},
      {"[A]\r\n[]\n", {"A", ""}},
      {"[A]x]\n", {"A"}},
      {"[A\0B]\n[C]\n"s, {"A", "C"}},
      {"\xEF\xBB\xBF[A]\n[B]\n", {"A", "B"}},
      // A line longer than a piece: the name stops at the piece's end, and
      // the rest of the line is a piece of its own.
      {"[" + std::string(600, 'x') + "]\n[B]\n", {long510, "B"}},
      {std::string(511, 'k') + "[C]\n", {"C"}},
      {std::string(510, 'k') + "[C]\n", {}},
  };
  for (const auto& c : cases) {
    WriteFile(path_, c.content);
    const auto names = db_.ListPartNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, c.names) << c.content.substr(0, 40);
  }
}

TEST_F(PartDatabaseTest, ListingAMissingFileFails) {
  EXPECT_FALSE(db_.ListPartNames().has_value());
  // A folder under the file's name counts as missing too.
  std::filesystem::create_directory(path_);
  EXPECT_FALSE(db_.ListPartNames().has_value());
  EXPECT_FALSE(db_.PartDatabaseExists());
}

TEST_F(PartDatabaseTest, Exists) {
  EXPECT_FALSE(db_.PartDatabaseExists());
  WriteFile(path_, "");
  EXPECT_TRUE(db_.PartDatabaseExists());
}

TEST_F(PartDatabaseTest, ReadPartValue) {
  WriteFile(path_, "[TOLM3107]\nROMStart=0x80000\nKStart=0x9F800\nName=" + std::string(300, 'n') +
                       "\n[tolm3101]\nKEnd=0x87FFF\n");
  EXPECT_EQ(db_.ReadPartValue("TOLM3107", "ROMStart", "-1"), "0x80000");
  EXPECT_EQ(db_.ReadPartValue("TOLM3107", "KEnd", "-1"), "-1");
  EXPECT_EQ(db_.ReadPartValue("TOLM3101", "kend", "-1"), "0x87FFF");
  EXPECT_EQ(db_.ReadPartValue("TOLM9999", "KStart", "-1"), "-1");
  // The stored 300 characters are cut to 255.
  EXPECT_EQ(db_.ReadPartValue("TOLM3107", "Name", ""), std::string(255, 'n'));
  EXPECT_EQ(PartDatabase(dir_.File("none.ini")).ReadPartValue("TOLM3107", "KStart", "-1"), "-1");
}

// The Parts page looks values up under the names the list gives, blanks
// inside the brackets included.
TEST_F(PartDatabaseTest, ListedNamesFindTheirValues) {
  WriteFile(path_, "[ TOLM3107 ]\nKStart=0x9F800\n[\tTOLM3101]\nKStart=0x87800\n");
  const auto names = db_.ListPartNames();
  ASSERT_TRUE(names.has_value());
  // Stops the test here on a mismatch, since the lookups below index both names.
  ASSERT_EQ(*names, (std::vector<std::string>{" TOLM3107 ", "\tTOLM3101"}));
  EXPECT_EQ(db_.ReadPartValue((*names)[0], "KStart", "-1"), "0x9F800");
  EXPECT_EQ(db_.ReadPartValue((*names)[1], "KStart", "-1"), "0x87800");
}

TEST_F(PartDatabaseTest, ReadPartNumberLeavesTheValueWhenTheTextDoesNotParse) {
  WriteFile(path_, "[P]\nROMStart=0x80000\nFBlk0Sz=65536\n");
  std::uint32_t value = 1;
  EXPECT_TRUE(db_.ReadPartNumber("P", "ROMStart", "0x0", value));
  EXPECT_EQ(value, 0x80000U);
  value = 1;
  // The key is present, so its decimal text is used and refused; the default "0x10000" does not
  // step in.
  EXPECT_FALSE(db_.ReadPartNumber("P", "FBlk0Sz", "0x10000", value));
  EXPECT_EQ(value, 1U);
  // Here the key is missing, so the default text is parsed instead.
  EXPECT_TRUE(db_.ReadPartNumber("P", "FBlk1Sz", "0x8000", value));
  EXPECT_EQ(value, 0x8000U);
}

struct NumberCase {
  const char* text;
  bool parses;
  std::uint32_t value;
};

TEST(ParsePartNumberTest, Table) {
  const NumberCase cases[] = {
      {"0x80000", true, 0x80000},
      {"0x8F7FF", true, 0x8F7FF},
      {"0xabcDEF", true, 0xABCDEF},
      {"0x0", true, 0},
      {"0xFFFFFFFF", true, 0xFFFFFFFF},
      {"0x0000000000080000", true, 0x80000},
      {"0x12zz", true, 0x12},
      {"0x10 ; comment", true, 0x10},
      // Beyond 32 bits: not taken rather than wrapped or clipped.
      {"0x100000000", false, 0},
      {"0xFFFFFFFFFFFFFFFFFFFF", false, 0},
      {"0X10", false, 0},
      {"65536", false, 0},
      {"-1", false, 0},
      {"0x", false, 0},
      {"0xg", false, 0},
      {"0x 10", false, 0},
      {"0x-1", false, 0},
      {" 0x10", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects this number, so a refused text that still changed the value would show.
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(ParsePartNumber(c.text, value), c.parses) << c.text;
    EXPECT_EQ(value, c.parses ? c.value : 0xDEADBEEF) << c.text;
  }
}

TEST(PartDatabaseTextsTest, MissingDatabaseMessageOfThePages) {
  EXPECT_EQ(PartDbMissingPageText("/opt/p/kvtchip.ini"),
            "Configuration file \"/opt/p/kvtchip.ini\" cannot be located.\n\n"
            "Please re-install pelwick to fix this problem.");
}

}  // namespace

#include "config/recent_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings_file.h"

namespace {

using Files = std::vector<std::string>;

TEST(RecentFiles, ReadingSkipsEmptyNamesAndRepeats) {
  EXPECT_EQ(RecentFileList(""), Files{});
  EXPECT_EQ(RecentFileList("a.hex"), Files{"a.hex"});
  EXPECT_EQ(RecentFileList("|a.hex||b.elf|a.hex|"), (Files{"a.hex", "b.elf"}));
  // A file edited by hand to hold more keeps the newest.
  EXPECT_EQ(RecentFileList("1|2|3|4|5|6|7|8|9|10"),
            (Files{"1", "2", "3", "4", "5", "6", "7", "8"}));
}

struct AddCase {
  const char* name;
  const char* stored;
  std::string file;
  const char* expected;
};

TEST(RecentFiles, AddingPutsTheFileFirst) {
  const AddCase cases[] = {
      {"first", "", "/w/a.hex", "/w/a.hex"},
      {"newer", "/w/a.hex", "/w/b.srec", "/w/b.srec|/w/a.hex"},
      {"again moves up", "b|a|c", "a", "a|b|c"},
      {"already first", "a|b", "a", "a|b"},
      {"ninth drops the oldest", "1|2|3|4|5|6|7|8", "9", "9|1|2|3|4|5|6|7"},
      // A name with the separator would read back as two: not kept.
      {"separator in the name", "a|b", "/w/x|y.hex", "a|b"},
      {"empty name", "a", "", "a"},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AddRecentFile(c.stored, c.file), c.expected);
  }
}

TEST(RecentFiles, LongNamesKeepTheTextWhole) {
  // Names of 300 characters: three fit in the setting's text, the next one
  // would be cut, so it and the older ones go.
  std::string stored;
  for (char name = 'a'; name < 'a' + 6; ++name) {
    stored = AddRecentFile(stored, std::string(300, name));
  }
  ASSERT_LE(stored.size(), kSettingTextLength);
  EXPECT_EQ(RecentFileList(stored),
            (Files{std::string(300, 'f'), std::string(300, 'e'), std::string(300, 'd')}));
  // A name longer than a setting holds is not kept at all.
  EXPECT_EQ(AddRecentFile("a", std::string(kSettingTextLength + 1, 'x')), "a");
}

}  // namespace

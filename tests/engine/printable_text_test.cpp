/*
 * Checks that control bytes and bytes above 0x7E come out as \xNN text, while printable ASCII and
 * tab pass unchanged.
 */
#include "engine/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, EscapesWhatWouldDriveATerminal) {
  const struct {
    // A std::string carries its length, so the case with an embedded zero byte stays whole.
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"TOLM3107 Rev.  I 3", "TOLM3107 Rev.  I 3"},
      {"", ""},
      {"a\tb", "a\tb"},
      {"\x1B[2J\x07", "\\x1B[2J\\x07"},
      {"\r\n", "\\x0D\\x0A"},
      // The edges of printable ASCII, and bytes above it.
      {std::string("\x1F\x20\x7E\x7F\x80\xFF", 6), "\\x1F ~\\x7F\\x80\\xFF"},
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrintableText(c.bytes), c.shown);
  }
}

}  // namespace

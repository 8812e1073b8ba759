#include "engine/id_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VerdictCase {
  std::string received;
  std::string part;
  IdVerdict expected;
};

TEST(CheckIdString, FamilyThenPartName) {
  const VerdictCase cases[] = {
      {"TOLM3107 Rev.  I 3", "TOLM3107", IdVerdict::Correct},
      {"TOLM3107", "TOLM3107", IdVerdict::Correct},
      // Only the first 8 characters of the Part setting count.
      {"TOLM3107 Rev.  I 3", "TOLM3107XYZ", IdVerdict::Correct},
      {"TOLM3108 Rev.  I 3", "TOLM3107", IdVerdict::WrongPart},
      {"TOLM31", "TOLM3107", IdVerdict::WrongPart},  // a split ID string's first piece
      {"TOLM", "TOLM3107", IdVerdict::WrongPart},
      {"TOLM3107", "TOLM31", IdVerdict::WrongPart},                // short Part setting
      {"tolm3107 Rev.  I 3", "TOLM3107", IdVerdict::WrongFamily},  // case matters
      {"TOL", "TOLM3107", IdVerdict::WrongFamily},
      {"", "TOLM3107", IdVerdict::WrongFamily},
      {"XTOLM3107", "TOLM3107", IdVerdict::WrongFamily},
      {"TOLM3107", "tolm3107", IdVerdict::WrongPart},  // a part stored in lower case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckIdString(c.received, c.part), c.expected)
        << "received \"" << c.received << "\" part \"" << c.part << "\"";
  }
}

TEST(PartSectionName, LeadingLettersAndDigitsAtMostTen) {
  const std::pair<std::string, std::string> cases[] = {
      {"TOLM3107 Rev.  I 3", "TOLM3107"},
      {"TOLM3107ABCDEF", "TOLM3107AB"},
      {"TOLM31-07", "TOLM31"},
      {"TOLM3107\r\n", "TOLM3107"},
      {" TOLM3107", ""},
      {"", ""},
      {"TOLM3107\xE9", "TOLM3107"},  // a byte above 0x7F is no letter
  };
  for (const auto& [received, section] : cases) {
    EXPECT_EQ(PartSectionName(received), section) << received;
  }
}

TEST(NeedsHalfwordPadding, ListedPartsPadUnlessTheRevisionIsNewEnough) {
  const std::pair<std::string, bool> cases[] = {
      {"TOLM3107 Rev.  I 3", false},  // 'I' at 15, '3' at 17
      {"TOLM3101 Rev.  z 9", false},
      {"TOLM3108 Rev.  \x7F 1", false},  // the top of the letter range
      {"TOLM3107 Rev.  H 3", true},      // just below 'I'
      {"TOLM3107 Rev.  I 0", true},      // '0' is no revision number
      {"TOLM3107 Rev.  I A", true},      // a letter at 17
      {"TOLM3107 Rev.  \x80 3", true},   // above 0x7F
      {"TOLM3107 Rev.  I", true},        // character 17 missing
      {"TOLM3107", true},
      {"TOLM3109 Rev.  H 3", false},  // not a listed part
      {"TOLM3100 Rev.  H 3", false},
      {"TOLM310", false},
  };
  for (const auto& [received, pads] : cases) {
    EXPECT_EQ(NeedsHalfwordPadding(received), pads) << received;
  }
}

TEST(KernelStartFromText, HexTextOrTheWindowSize) {
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"0x0009F800", 0x9F800u}, {"0x1F000", 0x1F000u}, {"0x1f000 kernel", 0x1F000u},
      {"-1", 0x20000u},         {"126976", 0x20000u},  {"0X1F000", 0x20000u},
      {"", 0x20000u},           {"0x", 0x20000u},
  };
  for (const auto& [text, bound] : cases) {
    EXPECT_EQ(KernelStartFromText(text), bound) << text;
  }
}

}  // namespace

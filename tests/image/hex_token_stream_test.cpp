/*
 * Writes small files into a temporary folder, reads them back through a HexTokenStream and
 * compares the tokens. The fixture makes a new folder for each test and removes it afterwards;
 * Pass collects tokens until Next returns false. One test hands the tokens on to a
 * HexRecordReader, because the length at which the stream cuts a token has to suit the length the
 * reader refuses.
 */
#include "image/hex_token_stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/hex_record.h"

namespace {

class HexTokenStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pelwick-tokens-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string. dir_ is
    // set only after success, so TearDown is not aimed at the raw pattern.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Write(const std::string& content) {
    const std::string path = (dir_ / "file.hex").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is used.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Every token of one pass.
  std::vector<std::string> Pass(const std::string& content) {
    HexTokenStream stream;
    // EXPECT, not ASSERT, because a failing ASSERT returns without a value and Pass has one to
    // return.
    EXPECT_TRUE(stream.Open(Write(content)));
    std::vector<std::string> tokens;
    std::string token;
    while (stream.Next(token)) tokens.push_back(token);
    EXPECT_FALSE(stream.Next(token)) << "a pass that ended must stay ended";
    return tokens;
  }

  std::filesystem::path dir_;
};

using Tokens = std::vector<std::string>;

// The pass ends at a token that starts with the exact characters :00000001FF; neither that token
// nor what follows is returned.
TEST_F(HexTokenStreamTest, SplitsAtWhiteSpaceAndEndsAtTheEndRecord) {
  const struct {
    const char* name;
    std::string content;
    Tokens tokens;
  } cases[] = {
      {"lines", ":A\n:B\n:C\n", {":A", ":B", ":C"}},
      {"CR LF, blank lines, blanks and tabs", "\r\n  :A \t:B\r\n\r\n\n\v\f:C", {":A", ":B", ":C"}},
      {"no line end at the end", ":A\n:B", {":A", ":B"}},
      {"empty file", "", {}},
      {"only white space", " \n\t\r\n", {}},
      {"end record ends the pass", ":A\n:00000001FF\n:B\n", {":A"}},
      {"end record first", ":00000001FF\n:A\n", {}},
      {"end record with more characters", ":A\n:00000001FFjunk\n:B\n", {":A"}},
      {"end record behind blanks", ":A   :00000001FF :B", {":A"}},
      {"lower-case end record does not end", ":A\n:00000001ff\n:B\n", {":A", ":00000001ff", ":B"}},
      {"other type-01 record does not end", ":A\n:00000001FE\n:B\n", {":A", ":00000001FE", ":B"}},
      {"prefix of the end record does not end", ":A\n:00000001F\n:B\n", {":A", ":00000001F", ":B"}},
      {"binary bytes are token characters",
       std::string("\x01\x02\0\xff x", 6),
       {std::string("\x01\x02\0\xff", 4), "x"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(Pass(tc.content), tc.tokens);
  }
}

TEST_F(HexTokenStreamTest, HugeTokenIsCutSoTheReaderRejectsIt) {
  const std::string record = ":0400100001020304E2";
  // A valid record whose token goes on for a megabyte must not be taken
  // for that record; the token behind it is read as usual.
  const Tokens tokens = Pass(record + std::string(1 << 20, '0') + "\n" + record + "\n");
  ASSERT_EQ(tokens.size(), 2u);
  // One character more than the reader accepts. Cut at kMaxHexRecordText instead, the token would
  // parse as the valid record with extra characters behind it and give count 4.
  EXPECT_EQ(tokens[0].size(), kMaxHexRecordText + 1);
  EXPECT_EQ(tokens[1], record);

  HexRecordReader reader;
  std::uint8_t data[kHexRecordDataSize];
  std::uint32_t address = 0, count = 0;
  reader.ParseHexRecord(tokens[0], address, count, false, data);
  EXPECT_EQ(count, 0u);
  reader.ParseHexRecord(tokens[1], address, count, false, data);
  EXPECT_EQ(count, 4u);
}

TEST_F(HexTokenStreamTest, LongestRecordPassesWhole) {
  const std::string longest = ":" + std::string(kMaxHexRecordText - 1, 'A');
  EXPECT_EQ(Pass(longest + "\n:B"), (Tokens{longest, ":B"}));
}

TEST_F(HexTokenStreamTest, HugeEndRecordStillEnds) {
  EXPECT_EQ(Pass(":A\n:00000001FF" + std::string(100000, 'F') + "\n:B\n"), Tokens{":A"});
}

TEST_F(HexTokenStreamTest, OpenFailsForMissingFileAndDirectory) {
  HexTokenStream stream;
  EXPECT_FALSE(stream.Open((dir_ / "missing.hex").string()));
  // On Linux a directory can be opened for reading and fails only when it is read, so a plain open
  // is not enough to tell.
  EXPECT_FALSE(stream.Open(dir_.string()));
  std::string token;
  EXPECT_FALSE(stream.Next(token));
}

TEST_F(HexTokenStreamTest, EveryOpeningStartsAFreshPass) {
  const std::string path = Write(":A\n:00000001FF\n:B\n");
  HexTokenStream stream;
  std::string token;
  // No Close between the rounds: Open alone must return to the start and forget that the last pass
  // ended.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(stream.Open(path));
    ASSERT_TRUE(stream.Next(token));
    EXPECT_EQ(token, ":A");
    EXPECT_FALSE(stream.Next(token));
  }
  // Closing in the middle of a pass, then opening again.
  ASSERT_TRUE(stream.Open(path));
  stream.Close();
  EXPECT_FALSE(stream.Next(token));
  ASSERT_TRUE(stream.Open(path));
  ASSERT_TRUE(stream.Next(token));
  EXPECT_EQ(token, ":A");
}

}  // namespace

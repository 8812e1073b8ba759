// An unattended run whose job ends with a code of its own before the Run
// step (protection not supported: 9; a mass erase: 0) still sends the Run
// packet before the program ends, in the console and in the window.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/cli_job.h"

namespace {

struct AutorunCase {
  const char* name;
  std::vector<std::string> options;
  int exitCode;
};

class UnattendedAutorun : public testing::TestWithParam<const char*> {};

TEST_P(UnattendedAutorun, TheBoardsLogEndsWithTheRunPacket) {
  const std::string program = PELWICK_BIN_DIR "/" + std::string(GetParam());
  if (!std::filesystem::exists(program)) {
    GTEST_SKIP() << program << " is not built";
  }
  const AutorunCase cases[] = {
      {"protect", {"fe=n", "fp=y", "fv=y", "fh=y", "rr=y", "rf=0"}, 9},
      {"mass erase", {"fe=y", "rr=y", "rf=0"}, 0},
  };
  const std::vector<HexRec> records = {{0x0000, Pattern(16, 1)}, {0x0200, Pattern(16, 2)}};
  // Each case twice: the lost Run packet was a race that one run can miss.
  for (const auto& c : cases) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(std::string(c.name) + ", attempt " + std::to_string(attempt));
      Board board;
      ASSERT_TRUE(board.Started());
      std::vector<std::string> args = {
          program,    board.Dir() + "/run", "af=" + WriteHex(board, "image.hex", records),
          "aa=y",     "ap=TOLM3107",        "cp=" + board.Link(),
          "cb=115200"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const auto run = RunProgram(args, {"QT_QPA_PLATFORM=offscreen"});
      EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
      board.Stop();
      const auto log = board.Log();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(ComparePackets({log.back()}, {{'R', 0, "-", "06"}}), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, UnattendedAutorun, testing::Values("pelwick-cli", "pelwick"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param) == "pelwick" ? "Window" : "Console";
                         });

}  // namespace

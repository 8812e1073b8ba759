// pelwick-cli run from an installed layout: the program in <prefix>/bin, its
// data in <prefix>/share/pelwick, the prefix a temporary folder (an install
// moved elsewhere), and the user's configuration folder one of the test's.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/cli_job.h"

namespace {

class CliInstalled : public testing::Test {
 protected:
  CliInstalled() {
    std::filesystem::create_directories(prefix_.File("bin"));
    std::filesystem::create_directories(prefix_.File("share/pelwick"));
    std::filesystem::copy_file(PELWICK_BIN_DIR "/pelwick-cli", cli_);
    std::filesystem::copy_file(PELWICK_SOURCE_DIR "/data/kvtchip.ini",
                               prefix_.File("share/pelwick/kvtchip.ini"));
  }

  Program::Result Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {cli_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {"XDG_CONFIG_HOME=" + config_.Path()});
  }

  TempDir prefix_;
  TempDir config_;
  const std::string cli_ = prefix_.File("bin/pelwick-cli");
};

TEST_F(CliInstalled, TheUsersPartDatabaseOverridesTheInstalledOne) {
  const auto installed = Run({"parts", "-q"});
  EXPECT_EQ(installed.exitCode, 0) << installed.err;
  EXPECT_TRUE(HasLinesInOrder(installed.out, {"TOLM3101", "TOLM3107"})) << installed.out;

  std::filesystem::create_directories(config_.File("pelwick"));
  WriteFile(config_.File("pelwick/kvtchip.ini"),
            "[LABPART1]\nROMStart=0x80000\nROMEnd=0x9FFFF\nKStart=0x9F800\n");
  const auto own = Run({"parts"});
  EXPECT_EQ(own.exitCode, 0) << own.err;
  EXPECT_EQ(own.out, "LABPART1  flash 0x80000-0x9FFFF, boot loader from 0x9F800\n");
}

// The settings go to the user's folder, never into the programs' folder,
// though this process may write there (as root may write /usr/bin).
TEST_F(CliInstalled, FlashesWithTheInstalledDataAndKeepsTheSettingsInTheUsersFolder) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::vector<HexRec> records = {{0x0000, Pattern(16, 1)}};
  const std::string hex = WriteHex(board, "a.hex", records);
  const auto run = Run({"af=" + hex, "aa=y", "cp=" + board.Link(), kUnhurriedRate, "ap=TOLM3107",
                        "fp=y", "fv=y", "rr=n"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  board.Stop();
  EXPECT_EQ(ComparePackets(board.Log(), ExpectedPackets(records, JobShape().WithVerify())), "");
  EXPECT_TRUE(board.Dump() == FlashAfter(records)) << "the flash differs from the file";
  EXPECT_TRUE(std::filesystem::exists(config_.File("pelwick/pelwick.ini")));
  EXPECT_FALSE(std::filesystem::exists(prefix_.File("bin/pelwick.ini")));
}

}  // namespace

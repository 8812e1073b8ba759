// What pelwick-cli does before it touches a port: its own arguments, the
// options it writes into the settings file, the part database check.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/profile.h"
#include "config/program_version.h"
#include "e2e/cli_job.h"

namespace {

TEST(CliStartup, HelpAndVersion) {
  const auto help = RunProgram({PELWICK_BIN_DIR "/pelwick-cli", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: pelwick-cli", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);

  const auto version = RunProgram({PELWICK_BIN_DIR "/pelwick-cli", "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "pelwick Version " + std::string(kProgramVersion) + "\n");
}

TEST(CliStartup, OptionsAreWrittenIntoTheSettingsFile) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", {{0x0000, Pattern(16, 1)}});
  const auto run = RunCli(board, hex, {"ap=TOLM3107", "fv=y", "rr=y", "rf=1"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(
      run.out, {"    Connect test board to PC " + board.Link() + " at 115200 Baud."}))
      << run.out;

  const std::string settings = board.Dir() + "/run.ini";
  const std::pair<std::pair<const char*, const char*>, std::string> stored[] = {
      {{"pelwick", "File"}, hex},       {{"pelwick", "Part"}, "TOLM3107"},
      {{"Coms", "Port"}, board.Link()}, {{"Coms", "Baud"}, "115200"},
      {{"Flash", "Verify"}, "Yes"},     {{"Run", "Autorun"}, "Yes"},
      {{"Run", "Address"}, "1"},
  };
  for (const auto& [key, value] : stored) {
    EXPECT_EQ(ProfileGetString(settings, key.first, key.second, "(missing)", 1024), value)
        << key.first << " " << key.second;
  }

  // A later run without options works from what the file holds.
  const auto again = RunProgram({PELWICK_BIN_DIR "/pelwick-cli", board.Dir() + "/run"}, {},
                                std::chrono::seconds(60));
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_TRUE(HasLinesInOrder(again.out, {"Flashing Complete.", "Running."})) << again.out;
}

// A token among the options that is not one (a typo, an empty argument)
// is named, ends the run with 64, and neither the settings file nor the
// port is touched: the job would otherwise run without what was meant.
TEST(CliStartup, TokenThatIsNotAnOptionIsNamed) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", {{0x0000, Pattern(16, 1)}});
  const std::string name = board.Dir() + "/run";
  const std::string cli = PELWICK_BIN_DIR "/pelwick-cli";
  const struct {
    std::vector<std::string> tokens;  // after the settings name
    std::string named;
  } cases[] = {
      {{"fe=y", "junk", "fp=n"}, "junk"},
      {{"af=" + hex, "junk"}, "junk"},
      {{"fv=y", "AP=TOLM3107"}, "AP=TOLM3107"},
      {{"fv=y", "", "rr=y"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> argv = {cli, name, "aa=y", "cp=" + board.Link(), "cb=115200"};
    argv.insert(argv.end(), c.tokens.begin(), c.tokens.end());
    const auto run = RunProgram(argv, {}, std::chrono::seconds(20));
    EXPECT_EQ(run.exitCode, 64) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pelwick-cli: \"" + c.named +
                           "\" is not an option (options are af= aa= cp= cb= fe= fp= fv= fh= rr= "
                           "rf= fk= fm= ap=)\nTry 'pelwick-cli --help' for more information.\n");
    EXPECT_FALSE(std::filesystem::exists(name + ".ini"));
  }
  board.Stop();
  EXPECT_TRUE(board.Log().empty());
}

// Without the part database beside the program it ends with 2 and never
// opens the port.
TEST(CliStartup, MissingPartDatabase) {
  Board board;
  ASSERT_TRUE(board.Started());
  TempDir install;
  const std::string program = install.Path() + "/pelwick-cli";
  std::filesystem::copy_file(PELWICK_BIN_DIR "/pelwick-cli", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const auto run = RunProgram({program, board.Dir() + "/run", "af=" + WriteHex(board, "a.hex", {}),
                               "aa=y", "cp=" + board.Link(), "cb=115200"});
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_EQ(run.err, "Configuration file \"" + install.Path() +
                         "/kvtchip.ini\" can not be located.\n\nPlease re-install pelwick to fix "
                         "this problem.\n");
  EXPECT_EQ(run.out, "");
  board.Stop();
  // The board writes its flash when the port is closed and when it stops;
  // a port never opened leaves the one dump of the stop.
  EXPECT_TRUE(board.Log().empty());
}

}  // namespace

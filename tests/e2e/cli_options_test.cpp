// Option values as pelwick-cli stores them and what the job then does with
// them; values quoted in the settings file.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/profile.h"
#include "e2e/cli_job.h"

namespace {

// Two 16-byte records 0x200 apart, so a job covers two 512-byte pages and verifies 32 bytes in
// all, the count the quoted-values test looks for in the output.
const std::vector<HexRec> kImage = {{0x0000, Pattern(16, 1)}, {0x0200, Pattern(16, 2)}};

struct StoredValue {
  const char* section;
  const char* key;
  std::string value;  // "{port}" and "{hex}" as in the options
};

struct OptionCase {
  std::string name;
  // After the settings name. "{hex}" is the image's path (a folder and a
  // name with blanks and capitals), "{port}" the board's terminal, "{Port}"
  // a link to it whose name has capitals.
  std::vector<std::string> options;
  // Only the entries listed here are looked up in the settings file after the run; other keys may
  // hold anything.
  std::vector<StoredValue> stored;
  // The kind of job whose packets the board's log must match. The cases that switch mass erase off
  // leave it as {}, with neither verify nor run added.
  JobShape shape;
};

// Fills in the placeholders of an option or an expected value, so both sides of a comparison get
// the same paths: "cp={port}" becomes "cp=" followed by the board's link, while "fv=y" comes back
// unchanged. The search is case-sensitive, which keeps {port} and {Port} apart.
std::string Expanded(std::string text, const std::string& hex, const std::string& port,
                     const std::string& capitalPort) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"{hex}", hex},
                                 {"{port}", port},
                                 {"{Port}", capitalPort}}) {
    // Replaces the first occurrence only, so a text may hold each placeholder once.
    if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

class CliOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(CliOptions, StoresTheValuesAndTheJobUsesThem) {
  const OptionCase& c = GetParam();
  Board board;
  ASSERT_TRUE(board.Started());
  std::filesystem::create_directory(board.Dir() + "/My Images");
  const std::string hex = board.Dir() + "/My Images/App Image.HEX";
  WriteFile(hex, HexText(kImage));
  const std::string capitalPort = board.Dir() + "/Board-TTY-FTDI_A";
  // The link leads to the board's own terminal, so the job still reaches the board, yet a path
  // stored in lower case would differ from the expected one.
  std::filesystem::create_symlink(board.Link(), capitalPort);

  // The settings name goes in without its extension; the values are read back from run.ini below.
  std::vector<std::string> args = {PELWICK_BIN_DIR "/pelwick-cli", board.Dir() + "/run"};
  for (const auto& option : c.options)
    args.push_back(Expanded(option, hex, board.Link(), capitalPort));
  const auto run = RunProgram(args, {}, std::chrono::seconds(60));
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, {"Flashing Complete."})) << run.out;

  for (const auto& s : c.stored) {
    // No case expects "(missing)", so a key that was never written can't pass for a stored value.
    EXPECT_EQ(ProfileGetString(board.Dir() + "/run.ini", s.section, s.key, "(missing)", 1024),
              Expanded(s.value, hex, board.Link(), capitalPort))
        << s.section << " " << s.key;
  }
  board.Stop();
  EXPECT_EQ(ComparePackets(board.Log(), ExpectedPackets(kImage, c.shape)), "");
  EXPECT_TRUE(board.Dump() == FlashAfter(kImage)) << "the flash differs from the file";
}

// Each name becomes part of a test's name, so it must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(
    Values, CliOptions,
    testing::Values(
        OptionCase{"PartAfterALowerCasedOptionKeepsItsCase",
                   {"af={hex}", "aa=y", "cp={port}", "cb=115200", "fv=y", "ap=TOLM3107", "rr=n"},
                   {{"pelwick", "Part", "TOLM3107"}, {"Flash", "Verify", "Yes"}},
                   JobShape().WithVerify()},
        OptionCase{"MassEraseZero",
                   {"af={hex}", "cp={port}", "cb=115200", "fe=0", "rr=n"},
                   {{"Flash", "MassErase", "No"}},
                   {}},
        OptionCase{"MassEraseFalse",
                   {"af={hex}", "cp={port}", "cb=115200", "fe=false", "rr=n"},
                   {{"Flash", "MassErase", "No"}},
                   {}},
        OptionCase{
            "MassEraseOff",
            {"af={hex}", "cp={port}", "cb=115200", "fe=OFF", "rr=Off", "fv=No"},
            {{"Flash", "MassErase", "No"}, {"Run", "Autorun", "No"}, {"Flash", "Verify", "No"}},
            {}},
        OptionCase{"FileOptionNotFirst",
                   {"aa=y", "cp={port}", "fv=y", "cb=115200", "af={hex}", "rr=y", "rf=0"},
                   {{"pelwick", "File", "{hex}"}, {"Coms", "Port", "{port}"}},
                   JobShape().WithVerify().WithRun(0)},
        OptionCase{"CapitalisedPortPathAfterALowerCasedOption",
                   {"af={hex}", "fv=y", "cp={Port}", "cb=115200", "rr=n"},
                   {{"Coms", "Port", "{Port}"}},
                   JobShape().WithVerify()}),
    [](const testing::TestParamInfo<OptionCase>& row) { return row.param.name; });

// Values in quotes, as a person writes a path with blanks by hand: one pair
// of quotes around a value is not part of it.
TEST(CliSettingsFile, QuotedValuesAreReadWithoutTheirQuotes) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = board.Dir() + "/my file.hex";
  WriteFile(hex, HexText(kImage));
  // Mixes double and single quotes, and puts blanks around one equals sign. The path with a blank
  // in it is the value that most needs its quotes.
  WriteFile(board.Dir() + "/quoted.ini",
            "[pelwick]\nFile=\"" + hex + "\"\nPart='TOLM3107'\n[Coms]\nPort = \"" + board.Link() +
                "\"\nBaud=\"115200\"\n[Flash]\nVerify=\"Yes\"\n");
  // No options follow the settings name, so file, port, baud rate and verify have to come from the
  // quoted entries.
  const auto run = RunProgram({PELWICK_BIN_DIR "/pelwick-cli", board.Dir() + "/quoted"}, {},
                              std::chrono::seconds(60));
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(
      run.out, {"    Connect test board to PC " + board.Link() + " at 115200 Baud.",
                "TOLM3107 Rev.  I 3 received.", "Verifying ... 32 bytes", "Flashing Complete."}))
      << run.out;
  board.Stop();
  // Verify packets are expected because Verify="Yes" must count as a plain Yes.
  EXPECT_EQ(ComparePackets(board.Log(), ExpectedPackets(kImage, JobShape().WithVerify())), "");
}

}  // namespace

// Every way a job can fail ends pelwick-cli with its own exit status and
// lines, in bounded time, and the board sees no packet after the failure.
#include <sys/stat.h>

#include <optional>

#include <gtest/gtest.h>

#include "e2e/cli_job.h"
#include "support/pty_peer.h"

namespace {

const std::vector<HexRec> kTwoPages = {
    {0x0000, Pattern(16, 1)}, {0x0010, Pattern(16, 2)}, {0x01F8, Pattern(16, 3)}};

struct FailureCase {
  std::string name;
  std::vector<std::string> boardOptions;
  std::vector<std::string> cliOptions;
  int exitCode;
  std::vector<std::string> lines;  // on stdout, in this order
  std::string message;             // on stderr ("" when none is expected)
  // The packets the board logs: command letters and answers, e.g. "E06 E15".
  std::string packets;
  std::vector<std::string> env = {};
  std::vector<HexRec> records = kTwoPages;
};

class CliFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CliFailure, EndsWithItsCodeAndLines) {
  const FailureCase& c = GetParam();
  Board board(c.boardOptions);
  ASSERT_TRUE(board.Started());
  const auto run = RunCli(board, WriteHex(board, "image.hex", c.records), c.cliOptions, c.env);
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, c.lines)) << run.out;
  if (!c.message.empty()) {
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  board.Stop();
  EXPECT_EQ(PacketSummary(board.Log()), c.packets);
}

const std::vector<std::string> kFlashError = {"Flash error.",
                                              "    Check setup and try downloading again."};

std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliFailure,
    testing::Values(
        FailureCase{"PageEraseRefused",
                    {"--refuse", "E:2"},
                    {"fv=y", "rr=y"},
                    5,
                    kFlashError,
                    "Erase failure at 0x00000200. Process aborted.",
                    // A failed job does not start the program, Autorun or not.
                    "E06 E15"},
        FailureCase{"MassEraseRefused",
                    {"--refuse", "E:1"},
                    {"fe=y", "rr=n"},
                    5,
                    Then({"Mass Erasing "}, kFlashError),
                    "",
                    "E15"},
        FailureCase{"WriteRefused",
                    {"--refuse", "W:2"},
                    {"fv=y", "rr=n"},
                    7,
                    Then({"Downloading ... 48 bytes"}, kFlashError),
                    "Error at 0x10 - 0x20 \n Download aborted.",
                    "E06 E06 W06 W15"},
        FailureCase{"LastWordRefused",
                    {"--refuse", "V:1"},
                    {"fv=y", "rr=n"},
                    5,
                    Then({"Verifying ... 48 bytes"}, kFlashError),
                    "Verify failure in block at 0x00000000. Process aborted.",
                    "E06 E06 W06 W06 W06 V15"},
        FailureCase{"SignatureRefused",
                    {"--refuse", "V:4"},
                    {"fv=y", "rr=n"},
                    5,
                    kFlashError,
                    "Verify failure at 0x00000200. Process aborted.",
                    "E06 E06 W06 W06 W06 V06 V06 V06 V15"},
        FailureCase{"RunRefused",
                    {"--refuse", "R:1"},
                    {"fv=n", "rr=y"},
                    4,
                    {"Flashing Complete.", "Run Communications failure.",
                     "    Re-enter download to continue."},
                    "",
                    "E06 E06 W06 W06 W06 R15"},
        FailureCase{"ProtectAfterAFailureKeepsTheFailure",
                    {"--refuse", "W:1"},
                    {"fv=n", "fh=y", "rr=n"},
                    7,
                    Then({"Flash protection on this chip revision is not supported by this pelwick "
                          "version"},
                         kFlashError),
                    "",
                    "E06 E06 W15"},
        FailureCase{"SilentMidJob",
                    {"--silent-from", "4"},
                    {kUnhurriedRate, "fv=y", "rr=n"},
                    7,
                    kFlashError,
                    "Error at 0x10 - 0x20 \n Download aborted.",
                    "E06 E06 W06 W--"},
        // A script's log names the reason for the exit status, here too.
        FailureCase{"ProtectRequested",
                    {},
                    {"fv=n", "fh=y", "rr=n"},
                    9,
                    {"Flash protection on this chip revision is not supported by this pelwick "
                     "version",
                     "Flashing Complete."},
                    "Flash protection on this chip revision is not supported by this pelwick "
                    "version",
                    "E06 E06 W06 W06 W06"},
        FailureCase{"WrongPart",
                    {"--id", "TOLM3105 Rev.  I 3"},
                    {"fv=y", "rr=y"},
                    6,
                    {"TOLM3105 Rev.  I 3 received. Incorrect part detected.",
                     "Select correct part from the Configure Dialog."},
                    "Incorrect part detected",
                    ""},
        FailureCase{"IdSplitAfterThePartPrefix",
                    {"--split", "6"},
                    {"fv=y", "rr=n"},
                    6,
                    {"TOLM31 received. Incorrect part detected."},
                    "",
                    ""},
        // The board has sent its whole ID and waits for packets; only the
        // time limit ends the wait.
        FailureCase{"IdSplitInsideTheFamilyPrefix",
                    {"--split", "3"},
                    {"fv=y", "rr=n"},
                    4,
                    {"TOL received.Waiting for correct ID string."},
                    "No ID string from the board on",
                    "",
                    {"PELWICK_PROBE_TIMEOUT=2"}},
        FailureCase{"PartMissingFromTheDatabase",
                    {"--id", "TOLM3109 Rev.  I 3"},
                    {"ap=TOLM3109", "fv=y", "rr=y"},
                    3,
                    Then({"TOLM3109 Rev.  I 3 received.",
                          "board's part TOLM3109 is not in kvtchip.ini: update kvtchip.ini; until "
                          "then only the 128 KB flash window bounds the file's addresses"},
                         kFlashError),
                    "Wrong memory address 0x1fff8 - 0x20007 \n Erase aborted.",
                    "",
                    {},
                    {{0x0000, Pattern(16, 1)}, {0x1FFF8, Pattern(16, 2)}}},
        FailureCase{"RecordBeyondTheKernelStart",
                    {},
                    {"fv=y", "rr=n"},
                    3,
                    kFlashError,
                    "Wrong memory address 0x100400 - 0x10040f \n Erase aborted.",
                    "",
                    {},
                    {{0x0000, Pattern(16, 1)}, {0x100400, Pattern(16, 2)}}},
        // Nothing is erased in a job that only verifies.
        FailureCase{"VerifyOnlyRecordBeyondTheKernelStart",
                    {},
                    {"fp=n", "fv=y", "rr=n"},
                    3,
                    kFlashError,
                    "Wrong memory address 0x100400 - 0x10040f \n Verify aborted.",
                    "",
                    {},
                    {{0x0000, Pattern(16, 1)}, {0x100400, Pattern(16, 2)}}}),
    [](const testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST(CliFailureFile, MissingHexFile) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string path = board.Dir() + "/none.hex";
  const auto run = RunCli(board, path, {"fv=y", "rr=y"});
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.err, {"File Open Error.", "file " + path +
                                                                " can not be opened: there is "
                                                                "no such file."}))
      << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, kFlashError)) << run.out;
  EXPECT_TRUE(board.Log().empty());
}

// A file that can't be used ends the run before the port is opened, so the
// user resets no board for it: the line stays silent, not one probe byte.
// The port here is a terminal whose other side the test holds and no board
// answers on.
TEST(CliFailureFile, RefusedBeforeThePortIsProbed) {
  const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";
  const struct {
    const char* name;
    std::optional<std::string> text;  // nullopt: no such file
    std::vector<std::string> err;     // on stderr, in order ("@" the file's path)
  } cases[] = {
      {"missing",
       std::nullopt,
       {"File Open Error.", "file @ can not be opened: there is no such file."}},
      {"damaged",
       ":1000000000\n:00000001FF\n",
       {"HEX file @, line 1: the record holds 11 characters, its count of 16 data bytes needs "
        "43."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtyPeer line;
    const std::string path = dir.File("image.hex");
    if (c.text) WriteFile(path, *c.text);
    const auto run = RunProgram({kCli, dir.File("run"), "af=" + path, "cp=" + line.TerminalPath(),
                                 kUnhurriedRate, "fv=y", "rr=y"},
                                {"PELWICK_PROBE_TIMEOUT=2"});
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    std::vector<std::string> err;
    for (std::string text : c.err) {
      if (const auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, path);
      err.push_back(text);
    }
    EXPECT_TRUE(HasLinesInOrder(run.err, err)) << run.err;
    // The status lines of a failed job, and none of an opened port.
    EXPECT_EQ(run.out, "    Connect test board to PC " + line.TerminalPath() +
                           " at 9600 Baud.\n    Click Start.\nFlash error.\n    Check setup and "
                           "try downloading again.\n");
    EXPECT_TRUE(line.Read(1, std::chrono::milliseconds(200)).empty()) << "the board was probed";
  }
}

// The job reads a regular file only; anything else is a file that can't be
// opened, not a hang or an empty job.
TEST(CliFailureFile, HexPathThatIsNoRegularFile) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string fifo = board.Dir() + "/fifo.hex";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = board.Dir() + "/folder.hex";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  // A FIFO nobody writes blocks its reader's open; /dev/zero never ends.
  for (const std::string& path : {fifo, directory, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    const auto run = RunCli(board, path, {"fv=y", "rr=y"});
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("File Open Error."), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Flashing Complete."), std::string::npos) << run.out;
  }
  board.Stop();
  EXPECT_TRUE(board.Log().empty());
}

}  // namespace

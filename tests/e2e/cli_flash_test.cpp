// pelwick-cli flashes the simulated board: the packets it sends, the flash
// they leave, its status lines and its exit status.
#include <gtest/gtest.h>

#include "e2e/cli_job.h"

namespace {

// Builds a HEX file from a list of records, runs pelwick-cli on it against a simulated board, and
// derives the expected packets and flash from those same records. The table rows share one test
// body; the tests after them cover a file without its end record and second runs on a board whose
// packet log carries over. Each test stops the board before it reads the log or the dump. The
// records here hold 48 bytes, and the last runs from 0x01F8 to 0x0207, across the page boundary at
// 0x0200, so two 512-byte pages are touched.
const std::vector<HexRec> kTwoPages = {
    {0x0000, Pattern(16, 1)}, {0x0010, Pattern(16, 2)}, {0x01F8, Pattern(16, 3)}};

// One row of the table. The records feed both the HEX file and the expected result, but shape is
// not derived from cliOptions: a row that passes fv=y also has to say WithVerify(), or the packet
// comparison fails.
struct FlashCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string name;
  std::vector<HexRec> records;
  std::vector<std::string> boardOptions;
  std::vector<std::string> cliOptions;
  JobShape shape;
  int exitCode;
  // Looked for in this order in standard output. The list need not be complete: NoAutorun names
  // only the last two status lines.
  std::vector<std::string> lines;
};

class CliFlash : public testing::TestWithParam<FlashCase> {};

TEST_P(CliFlash, SendsTheJobAndLeavesTheFileInFlash) {
  const FlashCase& c = GetParam();
  Board board(c.boardOptions);
  ASSERT_TRUE(board.Started());
  const auto run = RunCli(board, WriteHex(board, "image.hex", c.records), c.cliOptions);
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  // A wrong status does not end the test, so the packets and the flash are still compared. The row
  // that exits with 9 expects the whole file in flash all the same.
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, c.lines)) << run.out;
  board.Stop();  // the log and the flash as they are now
  // An empty string means no difference; otherwise gtest prints the text that came back.
  EXPECT_EQ(ComparePackets(board.Log(), ExpectedPackets(c.records, c.shape)), "");
  EXPECT_TRUE(board.Dump() == FlashAfter(c.records)) << "the flash differs from the file";
}

// Lengths on both sides of 250 bytes, 756 in all. Each record stays inside one 512-byte page (the
// first ends at 0x01FE), so a page boundary plays no part in how it is sent.
std::vector<HexRec> LongRecords() {
  return {{0x0100, Pattern(255, 4)}, {0x0300, Pattern(251, 5)}, {0x0500, Pattern(250, 6)}};
}

// Addresses count modulo the 0x20000-byte flash. In Above0x20000, 0x30010 lands at 0x10010 and
// 0x50200 at 0x10200; the first shares its page with 0x10000, hence 2 pages erased for three
// records. HalfwordPadding reports 24 bytes, which is 3 + 5 + 16: the padding is not counted.
// NoPaddingOnANewRevision sends the same odd-addressed record to the default board and expects
// packets without WithHalfwords().
INSTANTIATE_TEST_SUITE_P(
    Jobs, CliFlash,
    testing::Values(
        FlashCase{"VerifyAndRun",
                  kTwoPages,
                  {},
                  {"fv=y", "rr=y", "rf=0"},
                  JobShape().WithVerify().WithRun(0),
                  0,
                  {"Ready @ 115200 baud n,8,1.", "TOLM3107 Rev.  I 3 received.",
                   "Erasing 2 pages of 512 bytes each.", "Downloading ... 48 bytes",
                   "Verifying ... 48 bytes", "Flashing Complete.", "    Click Run to run program.",
                   "Running."}},
        FlashCase{"ResetAddressAfterAnIdentifiedBoard",
                  kTwoPages,
                  {},
                  {"fv=n", "rr=y", "rf=1"},
                  JobShape().WithRun(1),
                  0,
                  {"Flashing Complete.", "    Click Reset to run program.", "Running."}},
        FlashCase{"NoAutorun",
                  kTwoPages,
                  {},
                  {"fv=n", "rr=n"},
                  {},
                  0,
                  {"Flashing Complete.", "    Click Run to run program."}},
        FlashCase{"LinkedAt0x80000",
                  {{0x80000, Pattern(16, 7)}, {0x80400, Pattern(32, 8)}, {0x9F7F0, Pattern(16, 9)}},
                  {},
                  {"fv=y", "rr=n"},
                  JobShape().WithVerify(),
                  0,
                  {"Erasing 3 pages of 512 bytes each.", "Flashing Complete."}},
        FlashCase{
            "Above0x20000",
            {{0x10000, Pattern(16, 10)}, {0x30010, Pattern(16, 11)}, {0x50200, Pattern(8, 12)}},
            {},
            {"fv=y", "rr=n"},
            JobShape().WithVerify(),
            0,
            {"Erasing 2 pages of 512 bytes each.", "Flashing Complete."}},
        FlashCase{
            "HalfwordPadding",
            {{0x0101, Pattern(3, 13)}, {0x0204, Pattern(5, 14)}, {0x0401, Pattern(16, 15)}},
            {"--id", "TOLM3107 Rev.  H 3"},
            {"fv=y", "rr=n"},
            JobShape().WithVerify().WithHalfwords(),
            0,
            {"TOLM3107 Rev.  H 3 received.", "Downloading ... 24 bytes", "Flashing Complete."}},
        FlashCase{"NoPaddingOnANewRevision",
                  {{0x0101, Pattern(3, 13)}},
                  {},
                  {"fv=y", "rr=n"},
                  JobShape().WithVerify(),
                  0,
                  {"Flashing Complete."}},
        FlashCase{"RecordsOver250Bytes",
                  LongRecords(),
                  {},
                  {"fv=y", "rr=n"},
                  JobShape().WithVerify(),
                  0,
                  {"Downloading ... 756 bytes", "Flashing Complete."}},
        FlashCase{"NoiseBeforeTheId",
                  kTwoPages,
                  {"--noise", "#?junk"},
                  {"fv=n", "rr=n"},
                  {},
                  0,
                  {"#?junk received.Waiting for correct ID string.", "TOLM3107 Rev.  I 3 received.",
                   "Flashing Complete."}},
        // Line noise that would clear the screen and ring the bell is shown, not obeyed.
        FlashCase{"NoiseWithControlBytesIsShownEscaped",
                  kTwoPages,
                  {"--noise", "\x1B[2J\x07#"},
                  {"fv=n", "rr=n"},
                  {},
                  0,
                  {"\\x1B[2J\\x07# received.Waiting for correct ID string.",
                   "TOLM3107 Rev.  I 3 received.", "Flashing Complete."}},
        FlashCase{
            "ProtectIsReportedAsUnsupported",
            kTwoPages,
            {},
            {"fv=n", "fh=y", "rr=n"},
            {},
            9,
            {"Flash protection on this chip revision is not supported by this pelwick version",
             "Flashing Complete."}}),
    [](const testing::TestParamInfo<FlashCase>& param) { return param.param.name; });

TEST(CliFlashFile, WithoutEndRecordIsReadToItsEnd) {
  Board board;
  ASSERT_TRUE(board.Started());
  // The false leaves out the end record; what is expected below is the same as for a complete
  // file.
  const auto run = RunCli(board, WriteHex(board, "image.hex", kTwoPages, false), {"fv=y", "rr=n"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  board.Stop();
  EXPECT_EQ(ComparePackets(board.Log(), ExpectedPackets(kTwoPages, JobShape().WithVerify())), "");
  EXPECT_TRUE(board.Dump() == FlashAfter(kTwoPages));
}

TEST(CliFlashFile, VerifyWithoutProgramComparesThePagesOfTheFile) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string path = WriteHex(board, "image.hex", kTwoPages);
  const auto first = RunCli(board, path, {"fv=n", "rr=n"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  // Taken from the expected packets, not from the log, so the slice below relies on the first run
  // having sent exactly this many.
  const std::size_t before = ExpectedPackets(kTwoPages, JobShape()).size();

  const auto again = RunCli(board, path, {"fp=n", "fv=y", "rr=n"});
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  board.Stop();
  const auto log = board.Log();
  // The log holds both runs; only the packets of the second are compared.
  const std::vector<LoggedPacket> verifyOnly(log.begin() + static_cast<long>(before), log.end());
  EXPECT_EQ(ComparePackets(verifyOnly,
                           ExpectedPackets(kTwoPages, JobShape().WithoutProgram().WithVerify())),
            "");
  EXPECT_TRUE(HasLinesInOrder(again.out, {"Verifying ... 48 bytes", "Flashing Complete."}));
  // With fp=n the pages must not be erased either, or the verify would have nothing left to match.
  EXPECT_EQ(again.out.find("Erasing"), std::string::npos);

  // A board that never got the file fails the comparison.
  Board blank;
  ASSERT_TRUE(blank.Started());
  // Uses the file written for the first board, with the same options that succeeded there, so only
  // the contents of the flash differ.
  const auto mismatch = RunCli(blank, path, {"fp=n", "fv=y", "rr=n"});
  EXPECT_EQ(mismatch.exitCode, 5) << mismatch.out << mismatch.err;
  EXPECT_NE(mismatch.err.find("Verify failure at 0x00000000. Process aborted."), std::string::npos)
      << mismatch.err;
}

TEST(CliFlashFile, MassEraseClearsTheWholeFlash) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string path = WriteHex(board, "image.hex", kTwoPages);
  // Puts data in the flash first; otherwise the check for 0xFF at the end would not show that
  // anything was erased.
  ASSERT_EQ(RunCli(board, path, {"fv=n", "rr=n"}).exitCode, 0);
  const std::size_t before = ExpectedPackets(kTwoPages, JobShape()).size();

  // Program, verify and protect do not run after a mass erase.
  const auto run = RunCli(board, path, {"fe=y", "fv=y", "fh=y", "rr=n"});
  board.Stop();
  // The status is 0 although fh=y alone makes a normal job end with 9, since protect is never
  // reached.
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, {"Mass Erasing ", "Done. Cycle board power.",
                                        "    Change options before downloading again."}))
      << run.out;
  const auto log = board.Log();
  // Exactly one packet more than the first run. This has to be an ASSERT, as log.back() needs a
  // log that is not empty.
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(ComparePackets({log.back()}, {{'E', 0, "00", "06"}}), "");
  // All 0x20000 bytes (128 KB) are compared, not just the two pages the file had filled.
  EXPECT_TRUE(board.Dump() == std::vector<std::uint8_t>(0x20000, 0xFF));
}

}  // namespace

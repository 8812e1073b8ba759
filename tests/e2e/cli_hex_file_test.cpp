// pelwick-cli reads the HEX file once, checks it whole and bounds every
// record by the part's kernel before the board is touched: a file it
// refuses leaves the board without a single packet, and a file changed
// while the job runs changes nothing the job does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include "e2e/cli_job.h"

namespace {

const std::vector<std::string> kFlashError = {"Flash error.",
                                              "    Check setup and try downloading again."};

bool SawCommand(const std::vector<LoggedPacket>& log, char command) {
  for (const auto& packet : log) {
    if (packet.command == command) return true;
  }
  return false;
}

// --- The kernel bound, whatever the file was linked for -----------------

struct RangeCase {
  std::string name;
  std::string part;  // TOLM3107: kernel at 0x9F800; TOLM3101 (32 KB): at 0x87800
  std::vector<HexRec> records;
  std::string wrongAddress;  // the refused record as the message gives it; "" when it fits
};

class CliKernelBound : public testing::TestWithParam<RangeCase> {};

TEST_P(CliKernelBound, RefusesRecordsThatReachTheKernel) {
  const RangeCase& c = GetParam();
  Board board({"--id", c.part + " Rev.  I 3"});
  ASSERT_TRUE(board.Started());
  const auto run =
      RunCli(board, WriteHex(board, "image.hex", c.records), {"ap=" + c.part, "fv=y", "rr=y"});
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  board.Stop();
  if (c.wrongAddress.empty()) {
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(board.Dump() == FlashAfter(c.records)) << "the flash differs from the file";
    return;
  }
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  EXPECT_NE(run.err.find("Wrong memory address " + c.wrongAddress + " \n Erase aborted."),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, kFlashError)) << run.out;
  EXPECT_EQ(run.out.find("Erasing"), std::string::npos) << run.out;
  const auto log = board.Log();
  EXPECT_FALSE(SawCommand(log, 'E')) << "a page was erased for a refused file";
  EXPECT_FALSE(SawCommand(log, 'R')) << "a refused file was started";
}

INSTANTIATE_TEST_SUITE_P(
    Parts, CliKernelBound,
    testing::Values(
        // Linked at 0x80000, as the parts' flash is: the record reader drops
        // address bit 19, so the message gives the address in the window.
        RangeCase{"At0x80000IntoTheKernel",
                  "TOLM3107",
                  {{0x80000, Pattern(16, 1)}, {0x9F800, Pattern(16, 2)}},
                  "0x1f800 - 0x1f80f"},
        RangeCase{"At0x80000AcrossTheKernelStart",
                  "TOLM3107",
                  {{0x9F7F8, Pattern(16, 1)}},
                  "0x1f7f8 - 0x1f807"},
        RangeCase{"At0x80000JustBelowTheKernel", "TOLM3107", {{0x9F7F0, Pattern(16, 1)}}, ""},
        RangeCase{"At0x80000TooLargeForA32KPart",
                  "TOLM3101",
                  {{0x80000, Pattern(16, 1)}, {0x88000, Pattern(16, 2)}},
                  "0x8000 - 0x800f"},
        RangeCase{"At0x80000IntoTheKernelOfA32KPart",
                  "TOLM3101",
                  {{0x877F8, Pattern(16, 1)}},
                  "0x77f8 - 0x7807"},
        RangeCase{"At0x80000FillsA32KPart",
                  "TOLM3101",
                  {{0x80000, Pattern(16, 1)}, {0x877F0, Pattern(16, 2)}},
                  ""},
        // Linked at 0x20000 and above: placed in the window by the board.
        RangeCase{"At0x20000IntoTheKernel",
                  "TOLM3107",
                  {{0x20000, Pattern(16, 1)}, {0x3F800, Pattern(16, 2)}},
                  "0x3f800 - 0x3f80f"},
        RangeCase{"At0x20000TooLargeForA32KPart",
                  "TOLM3101",
                  {{0x20000, Pattern(16, 1)}, {0x30000, Pattern(16, 2)}},
                  "0x30000 - 0x3000f"},
        RangeCase{"At0x20000BelowTheKernel", "TOLM3107", {{0x3F7F0, Pattern(16, 1)}}, ""},
        // Linked at 0.
        RangeCase{"At0IntoTheKernel",
                  "TOLM3107",
                  {{0x0000, Pattern(16, 1)}, {0x1F800, Pattern(16, 2)}},
                  "0x1f800 - 0x1f80f"},
        RangeCase{"At0TooLargeForA32KPart",
                  "TOLM3101",
                  {{0x0000, Pattern(16, 1)}, {0x10000, Pattern(16, 2)}},
                  "0x10000 - 0x1000f"},
        RangeCase{
            "At0IntoTheKernelOfA32KPart", "TOLM3101", {{0x7800, Pattern(2, 1)}}, "0x7800 - 0x7801"},
        RangeCase{"At0FillsA32KPart", "TOLM3101", {{0x77F0, Pattern(16, 1)}}, ""}),
    [](const testing::TestParamInfo<RangeCase>& param) { return param.param.name; });

// --- Files that can't be used --------------------------------------------

struct FileCase {
  std::string name;
  std::string text;
  std::vector<std::string> options;
  std::string message;  // on stderr, after "HEX file <path>"
  int status = 2;
};

std::string Lines(const std::vector<HexRec>& records) {
  return HexText(records, false);
}

const std::vector<HexRec> kFirst = {{0x0000, Pattern(16, 1)}};
const std::vector<HexRec> kMiddle = {{0x0010, Pattern(16, 2)}, {0x0200, Pattern(16, 3)}};
const std::vector<HexRec> kLast = {{0x0400, Pattern(16, 4)}};
const std::string kBadChecksum = ":0400100001020304E3\n";
const std::string kEnd = ":00000001FF\n";

// 160 KB linked at 0: more than the window, so its upper part meets its
// lower part where the window wraps.
std::string LargerThanTheWindow() {
  std::vector<HexRec> records;
  for (std::uint32_t at = 0; at < 0x28000; at += 0x80) records.push_back({at, Pattern(0x80, 7)});
  return HexText(records);
}

class CliHexFile : public testing::TestWithParam<FileCase> {};

TEST_P(CliHexFile, IsRefusedBeforeTheBoardIsTouched) {
  const FileCase& c = GetParam();
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string path = board.Dir() + "/image.hex";
  WriteFile(path, c.text);
  const auto run = RunCli(board, path, c.options);
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
  EXPECT_NE(run.err.find("HEX file " + path + c.message), std::string::npos) << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, kFlashError)) << run.out;
  EXPECT_EQ(run.out.find("Flashing Complete."), std::string::npos) << run.out;
  board.Stop();
  EXPECT_TRUE(board.Log().empty()) << "the board got packets for a refused file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, CliHexFile,
    testing::Values(
        FileCase{"DamagedFirstLine",
                 kBadChecksum + Lines(kFirst) + Lines(kMiddle) + ":00000001FF\n",
                 {"fv=y", "rr=y"},
                 ", line 1: the checksum does not add up."},
        FileCase{"DamagedMiddleLine",
                 Lines(kFirst) + Lines(kMiddle) + ":04001000010G0304E2\n" + Lines(kLast),
                 {"fv=y", "rr=y"},
                 ", line 4: character 13 ('G') is not a hexadecimal digit."},
        FileCase{"DamagedLastLine",
                 Lines(kFirst) + Lines(kMiddle) + Lines(kLast) + ":0400100001",
                 {"fv=n", "rr=n"},
                 ", line 5: the record holds 11 characters, its count of 4 data bytes needs 19."},
        FileCase{"UnknownRecordType",
                 Lines(kFirst) + ":0000000AF6\n",
                 {"fv=y", "rr=y"},
                 ", line 2: record type 0A is not an Intel HEX record type."},
        FileCase{"EndRecordOnly", ":00000001FF\n", {"fv=y", "rr=y"}, " holds no data."},
        FileCase{"OverlappingRecords",
                 Lines(kFirst) + Lines(kMiddle) + Lines({{0x0008, Pattern(4, 9)}}),
                 {"fv=n", "rr=n"},
                 ", line 4: writes flash offset 0x00008, which line 1 writes too."},
        // Refused rather than skipped as a line of text with its record.
        FileCase{"RecordAfterOtherCharacters",
                 Lines(kFirst) + "xx" + Lines(kMiddle) + kEnd,
                 {"fv=y", "rr=y"},
                 ", line 2: a record begins at character 3, after \"xx\"; a record must begin "
                 "its line."},
        // cat boot.hex app.hex > all.hex: refused rather than half flashed.
        FileCase{"TwoFilesJoined",
                 Lines(kFirst) + Lines(kMiddle) + kEnd + Lines(kLast) + kEnd,
                 {"fv=y", "rr=y"},
                 ", line 5: follows the end record of line 4 (two files joined into one?)."},
        FileCase{"LargerThanThePart",
                 LargerThanTheWindow(),
                 {"fv=y", "rr=y"},
                 " does not fit the part (163840 bytes, the part holds 129024).",
                 3},
        FileCase{"SameFlashByteByAnotherLinkAddress",
                 // 0x20200 and, after the base goes back to 0, 0x200.
                 Lines(kFirst) + Lines({{0x20200, Pattern(16, 9)}}) + ":020000040000FA\n" +
                     Lines(kMiddle),
                 {"fv=y", "rr=y"},
                 ", line 6: writes flash offset 0x00200, which line 3 writes too."}),
    [](const testing::TestParamInfo<FileCase>& param) { return param.param.name; });

// Files that are flashed whole, with what standard error says of them:
// lines that do not begin with ':' are skipped with a warning each; an
// editor's byte order mark is no such line; a file without its end record
// may be cut short, and the user hears of it.
TEST(CliHexFileLines, FlashedWholeWithTheirWarnings) {
  const std::vector<HexRec> records = {{0x0000, Pattern(16, 1)}, {0x0200, Pattern(16, 2)}};
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> err;  // each on a line of its own, in order ("@" the file's path)
  } cases[] = {
      {"lines of text",
       "# made by a build\n" + Lines({records[0]}) + "\x1b[2J\n" + HexText({records[1]}, true),
       {"ERROR: Found invalid ihex line <# made by a build", ">",
        "ERROR: Found invalid ihex line <\\x1B[2J", ">"}},
      {"byte order mark", "\xEF\xBB\xBF" + HexText(records, true), {}},
      {"no end record",
       Lines(records),
       {"HEX file @ has no end record: it may have been cut short; only the 32 bytes it "
        "holds are written."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    ASSERT_TRUE(board.Started());
    const std::string path = board.Dir() + "/image.hex";
    WriteFile(path, c.text);
    const auto run = RunCli(board, path, {"fv=y", "rr=n"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    std::vector<std::string> err;
    for (std::string line : c.err) {
      if (const auto at = line.find('@'); at != std::string::npos) line.replace(at, 1, path);
      err.push_back(line);
    }
    if (err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(HasLinesInOrder(run.err, err)) << run.err;
    }
    board.Stop();
    EXPECT_TRUE(board.Dump() == FlashAfter(records));
  }
}

// A mass erase writes nothing of the file, so it neither reads it nor
// depends on it: a missing or damaged file does not stop it.
TEST(CliHexFileLines, MassEraseReadsNoFile) {
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "missing" : "damaged");
    Board board;
    ASSERT_TRUE(board.Started());
    const std::string path = board.Dir() + "/image.hex";
    if (!missing) WriteFile(path, Lines(kFirst) + kBadChecksum);
    const auto run = RunCli(board, path, {"fe=y", "rr=n"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(HasLinesInOrder(run.out, {"Mass Erasing ", "Done. Cycle board power."})) << run.out;
    board.Stop();
    EXPECT_EQ(PacketSummary(board.Log()), "E06");
  }
}

// --- One reading per job -------------------------------------------------

std::size_t CountCommand(const std::vector<LoggedPacket>& log, char command) {
  return static_cast<std::size_t>(std::count_if(
      log.begin(), log.end(), [command](const LoggedPacket& p) { return p.command == command; }));
}

struct ChangedRun {
  Program::Result result;
  std::size_t writesBeforeTheChange = 0;  // write packets answered when `change` was done
};

// Starts a job on a slow line (9600 baud, with the board's wire time), so
// that the write pass takes a while, and calls `change` once the first write
// packet has been answered.
ChangedRun ChangeFileWhileWriting(Board& board, const std::string& path,
                                  const std::vector<std::string>& options,
                                  const std::function<void()>& change) {
  std::vector<std::string> slow = options;
  slow.push_back("cb=9600");
  Program cli(CliArguments(board, path, slow));
  if (!cli.Started()) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!SawCommand(board.Log(), 'W') && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  change();
  const std::size_t writes = CountCommand(board.Log(), 'W');
  return {cli.Finish(std::chrono::seconds(60)), writes};
}

std::vector<HexRec> Records(std::uint8_t seed, std::uint32_t step) {
  std::vector<HexRec> records;
  for (std::uint32_t i = 0; i < 40; ++i) {
    records.push_back({i * step, Pattern(16, static_cast<std::uint8_t>(seed + i))});
  }
  return records;
}

// The file is rewritten (other bytes, other pages) or removed between the
// write pass and the verify pass: the job writes and verifies the file as
// it was when the job read it, and the board holds exactly that.
TEST(CliHexFileOneReading, FileChangedDuringTheJobChangesNothing) {
  const std::vector<HexRec> first = Records(1, 16);
  const std::vector<HexRec> second = Records(100, 64);
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool remove;
  } cases[] = {
      {"rewritten, verified", {"fv=y", "rr=y", "rf=0"}, false},
      {"rewritten, not verified", {"fv=n", "rr=y", "rf=0"}, false},
      {"removed, verified", {"fv=y", "rr=y", "rf=0"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board({"--baud", "9600"});
    ASSERT_TRUE(board.Started());
    const std::string path = WriteHex(board, "image.hex", first);
    const auto changed = ChangeFileWhileWriting(board, path, c.options, [&] {
      if (c.remove) {
        ASSERT_EQ(std::remove(path.c_str()), 0);
      } else {
        WriteFile(path, HexText(second));
      }
    });
    const Program::Result& run = changed.result;
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    // Inside the write pass, so before any verify packet.
    EXPECT_GT(changed.writesBeforeTheChange, 0u);
    EXPECT_LT(changed.writesBeforeTheChange, first.size()) << "the file changed too late to tell";
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(HasLinesInOrder(run.out, {"Downloading ... 640 bytes", "Flashing Complete."}))
        << run.out;
    board.Stop();
    const JobShape shape =
        c.options[0] == "fv=y" ? JobShape().WithVerify().WithRun(0) : JobShape().WithRun(0);
    EXPECT_EQ(ComparePackets(board.Log(), ExpectedPackets(first, shape)), "");
    EXPECT_TRUE(board.Dump() == FlashAfter(first)) << "the flash is not the file as first read";
  }
}

}  // namespace

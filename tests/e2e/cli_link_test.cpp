// The job on a line that is not perfect: packed writes, packets resent when
// their answer is lost, long packets at a low rate. pelwick-cli against
// pelwick-devsim.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <thread>

#include "e2e/cli_job.h"

namespace {

using namespace std::chrono_literals;

const std::vector<HexRec> kTwoPages = {
    {0x0000, Pattern(16, 1)}, {0x0010, Pattern(16, 2)}, {0x01F8, Pattern(16, 3)}};

// The settings file RunCli names, with the keys that have no option of the
// command line.
void WriteSettings(const Board& board, const std::string& flashKeys) {
  WriteFile(board.Dir() + "/run.ini", "[Flash]\n" + flashKeys);
}

// Records of `size` bytes back to back from `address` to `end`.
std::vector<HexRec> Run(std::uint32_t address, std::uint32_t end, std::size_t size,
                        std::uint8_t seed) {
  std::vector<HexRec> records;
  for (; address < end; address += static_cast<std::uint32_t>(size)) {
    records.push_back({address, Pattern(std::min<std::size_t>(size, end - address), seed++)});
  }
  return records;
}

std::vector<HexRec> Join(std::vector<std::vector<HexRec>> parts) {
  std::vector<HexRec> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct PackCase {
  std::string name;
  std::vector<HexRec> records;
  int packedWrites;  // adjacent data cut at pages and at 250 bytes
  std::vector<std::string> boardOptions = {};
};

class CliPack : public testing::TestWithParam<PackCase> {
 protected:
  struct Job {
    std::vector<std::uint8_t> flash;
    std::vector<LoggedPacket> log;
  };
  Job Flash(bool pack) {
    const PackCase& c = GetParam();
    Board board(c.boardOptions);
    EXPECT_TRUE(board.Started());
    WriteSettings(board, pack ? "Pack=Yes\n" : "Pack=No\n");
    const auto run =
        RunCli(board, WriteHex(board, "image.hex", c.records), {kUnhurriedRate, "fv=y", "rr=n"});
    EXPECT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0) << (pack ? "packed\n" : "not packed\n") << run.out << run.err;
    board.Stop();
    return {board.Dump(), board.Log()};
  }
};

std::vector<LoggedPacket> Without(char command, std::vector<LoggedPacket> log) {
  std::erase_if(log, [command](const LoggedPacket& p) { return p.command == command; });
  return log;
}

TEST_P(CliPack, PackedWritesLeaveTheSameFlashAndNeverCrossAPage) {
  const Job unpacked = Flash(false);
  const Job packed = Flash(true);
  ASSERT_EQ(unpacked.flash.size(), 0x20000u);
  EXPECT_TRUE(packed.flash == unpacked.flash) << "the flash differs";
  EXPECT_TRUE(unpacked.flash == FlashAfter(GetParam().records)) << "not the file";
  // Erase and verify are the same packets.
  EXPECT_EQ(ComparePackets(Without('W', packed.log), Without('W', unpacked.log)), "");
  std::size_t writes = 0;
  std::size_t packedWrites = 0;
  for (const LoggedPacket& p : unpacked.log) writes += p.command == 'W';
  for (const LoggedPacket& p : packed.log) {
    if (p.command != 'W') continue;
    ++packedWrites;
    const std::size_t bytes = p.data.size() / 2;
    EXPECT_LE(bytes, 250u) << std::hex << p.address;
    EXPECT_LE(p.address % 512 + bytes, 512u) << "crosses a page: " << std::hex << p.address;
    EXPECT_EQ(p.answer, "06");
  }
  EXPECT_EQ(packedWrites, static_cast<std::size_t>(GetParam().packedWrites));
  EXPECT_GE(writes, packedWrites);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CliPack,
    testing::Values(
        PackCase{"Records16", Run(0x0000, 0x0800, 16, 1), 4 * 3},  // 250, 250, 12 a page
        PackCase{"Records32", Run(0x1000, 0x1A00, 32, 2), 5 * 3},
        PackCase{"Records255", Run(0x2010, 0x2800, 255, 3), 2 + 3 * 3},
        PackCase{"Gaps",
                 Join({Run(0x0000, 0x0100, 16, 4), Run(0x0140, 0x0300, 16, 5),
                       Run(0x0301, 0x0340, 21, 6)}),
                 2 + 1 + 2 + 1},
        PackCase{"RecordsCrossingPages",
                 {{0x01F8, Pattern(16, 7)},
                  {0x0208, Pattern(16, 8)},
                  {0x03F0, Pattern(255, 9)},
                  {0x04EF, Pattern(40, 10)}},
                 2 + 1 + 2},
        // Padded to 0x100-0x11A, 0x1FA-0x204 and 0x204-0x304.
        PackCase{"OddAddressesOnAHalfwordPart",
                 {{0x0101, Pattern(3, 11)},
                  {0x0104, Pattern(5, 12)},
                  {0x010A, Pattern(16, 13)},
                  {0x01FB, Pattern(9, 14)},
                  {0x0205, Pattern(255, 15)}},
                 1 + 1 + 2,
                 {"--id", "TOLM3107 Rev.  H 3"}},
        PackCase{"LinkedAt0x80000", Run(0x80000, 0x80600, 16, 16), 3 * 3},
        PackCase{"Above0x20000",
                 Join({Run(0x2FF00, 0x30100, 32, 17), Run(0x41F00, 0x42000, 16, 18)}), 2 + 2 + 2}),
    [](const testing::TestParamInfo<PackCase>& param) { return param.param.name; });

struct RetryCase {
  std::string name;
  std::vector<std::string> boardOptions;
  std::string retries;
  int exitCode;
  std::string packets;  // command letters and answers, "--" for a lost one
  std::vector<std::string> lines;
};

class CliRetry : public testing::TestWithParam<RetryCase> {};

TEST_P(CliRetry, ALostAnswerIsResentAndARefusalIsNot) {
  const RetryCase& c = GetParam();
  Board board(c.boardOptions);
  ASSERT_TRUE(board.Started());
  WriteSettings(board, "Retries=" + c.retries + "\n");
  // At an unhurried rate only the answers the board drops go missing.
  const auto run =
      RunCli(board, WriteHex(board, "image.hex", kTwoPages), {kUnhurriedRate, "fv=y", "rr=n"});
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, c.lines)) << run.out;
  board.Stop();
  EXPECT_EQ(PacketSummary(board.Log()), c.packets);
  if (c.exitCode == 0) {
    EXPECT_EQ(board.Dump(), FlashAfter(kTwoPages));
  }
}

const std::vector<std::string> kResentOnce = {"Resent 1 packet left unanswered.",
                                              "Flashing Complete."};

INSTANTIATE_TEST_SUITE_P(
    Lines, CliRetry,
    testing::Values(RetryCase{"PageErase",
                              {"--drop-answer", "2"},
                              "1",
                              0,
                              "E06 E-- E06 W06 W06 W06 V06 V06 V06 V06",
                              kResentOnce},
                    RetryCase{"Write",
                              {"--drop-answer", "4"},
                              "1",
                              0,
                              "E06 E06 W06 W-- W06 W06 V06 V06 V06 V06",
                              kResentOnce},
                    // The board keeps a last word only for the signature after it.
                    RetryCase{"VerifySignature",
                              {"--drop-answer", "7"},
                              "1",
                              0,
                              "E06 E06 W06 W06 W06 V06 V-- V06 V06 V06 V06",
                              kResentOnce},
                    RetryCase{"NoRetriesEndsAsBefore",
                              {"--drop-answer", "4"},
                              "0",
                              7,
                              "E06 E06 W06 W--",
                              {"Flash error."}},
                    RetryCase{"RefusalIsNeverResent",
                              {"--refuse", "W:2"},
                              "3",
                              7,
                              "E06 E06 W06 W15",
                              {"Flash error."}},
                    RetryCase{"ASilentBoardGetsEachRetryOnce",
                              {"--silent-from", "3"},
                              "2",
                              7,
                              "E06 E06 W-- W-- W--",
                              {"Resent 2 packets left unanswered.", "Flash error."}}),
    [](const testing::TestParamInfo<RetryCase>& param) { return param.param.name; });

// 250 bytes at 9600 baud are 270 ms on the line, more than the 210 ms read
// time-out that follows the write.
TEST(CliSlowLine, LongWritesAt9600BaudAreAnsweredAfterTheirWireTime) {
  Board board({"--baud", "9600"});
  ASSERT_TRUE(board.Started());
  const std::vector<HexRec> records = {{0x0000, Pattern(250, 4)}, {0x0200, Pattern(250, 5)}};
  const auto run =
      RunCli(board, WriteHex(board, "image.hex", records), {"cb=9600", "fv=y", "rr=n"});
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  board.Stop();
  EXPECT_EQ(PacketSummary(board.Log()), "E06 E06 W06 W06 V06 V06 V06 V06");
  EXPECT_EQ(board.Dump(), FlashAfter(records));
}

// A machine that stops running everything for a moment (a paused virtual
// machine, a host short of memory) holds up the board's answer along with
// the program waiting for it. Here the program resumes a little before the
// board, as often as the job allows: the time it was not running is not
// counted as waiting, so no answer is taken for lost and none resent.
TEST(CliPausedMachine, AnAnswerHeldUpWithTheProgramIsNotLost) {
  Board board({"--baud", "115200"});
  ASSERT_TRUE(board.Started());
  const std::vector<HexRec> records = ::Run(0x0000, 0x3000, 16, 1);
  Program cli(CliArguments(board, WriteHex(board, "image.hex", records), {"fv=y", "rr=n"}));
  ASSERT_TRUE(cli.Started());
  int pauses = 0;
  for (; pauses < 8 && !cli.WaitForOutput("Flashing Complete.", 150ms); ++pauses) {
    kill(cli.Pid(), SIGSTOP);
    board.Signal(SIGSTOP);
    std::this_thread::sleep_for(100ms);
    kill(cli.Pid(), SIGCONT);
    std::this_thread::sleep_for(5ms);
    board.Signal(SIGCONT);
  }
  const auto run = cli.Finish(60s);
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  EXPECT_GE(pauses, 4) << "the job ended before the machine was paused often";
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("Resent"), std::string::npos) << run.out;
  board.Stop();
  if (run.exitCode == 0) {
    EXPECT_EQ(board.Dump(), FlashAfter(records));
  }
}

const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";

// Answers that come just after their window (at 115200 baud an answer is
// given up 57 to 61 ms after its packet), as from a board whose page erase
// takes longer than the window or a machine too busy to read them in time.
struct LateLine {
  std::string name;
  std::vector<std::string> lateness;  // the board's options
  std::string retries;
};

void PrintTo(const LateLine& line, std::ostream* os) {
  *os << line.name;
}

std::vector<LateLine> LateLines() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> latenesses = {
      {"Late58", {"--late", "58"}},
      {"Late66", {"--late", "66"}},
      {"Late80", {"--late", "80"}},
      {"Latency60ms", {"--latency-us", "60000"}},
  };
  std::vector<LateLine> lines;
  for (const auto& [name, options] : latenesses) {
    for (const std::string retries : {"0", "2"}) {
      std::string caseName = name;
      caseName += "Retries";
      caseName += retries;
      lines.push_back({caseName, options, retries});
    }
  }
  return lines;
}

// Two records in two pages: two page erases, two writes, two pairs of
// verify packets.
const std::vector<HexRec> kTwoRecords = {{0x0000, Pattern(16, 1)}, {0x0200, Pattern(16, 2)}};

class CliLateAnswers : public testing::TestWithParam<LateLine> {
 protected:
  // `write` of `records` to `board` at 115200 baud with the case's retries.
  Program::Result Write(const Board& board, const std::vector<HexRec>& records,
                        const std::vector<std::string>& flags) {
    std::vector<std::string> args = {kCli,
                                     "write",
                                     WriteHex(board, "image.hex", records),
                                     "--port",
                                     board.Link(),
                                     "--part",
                                     "TOLM3107",
                                     "--baud",
                                     "115200",
                                     "--settings",
                                     board.Dir() + "/run",
                                     "--retries",
                                     GetParam().retries};
    args.insert(args.end(), flags.begin(), flags.end());
    return RunProgram(args, {}, 60s);
  }

  std::vector<std::string> Options(std::vector<std::string> options) const {
    const auto& lateness = GetParam().lateness;
    options.insert(options.end(), lateness.begin(), lateness.end());
    return options;
  }

  // The rule above every other: exit status 0 only when the board holds
  // exactly `records` and accepted the last packet it was sent (no answer
  // left unread behind the one taken for it). Otherwise one of the job's
  // own failures, never a crash.
  static void ExpectNoWrongSuccess(const Program::Result& run, Board& board,
                                   const std::vector<HexRec>& records) {
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    board.Stop();
    const std::vector<LoggedPacket> log = board.Log();
    const std::string packets = PacketSummary(log);
    if (run.exitCode != 0) {
      EXPECT_TRUE(run.exitCode == 5 || run.exitCode == 7 || run.exitCode == 8)
          << run.exitCode << "\n"
          << run.out << run.err;
      return;
    }
    EXPECT_TRUE(board.Dump() == FlashAfter(records)) << "exit 0, and the flash is not the file\n"
                                                     << packets << "\n"
                                                     << run.out << run.err;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().answer, "06") << "exit 0 with the last packet's answer unread\n"
                                       << packets << "\n"
                                       << run.out << run.err;
  }
};

TEST_P(CliLateAnswers, ARefusedLastVerifyNeverEndsWell) {
  Board board(Options({"--refuse", "V:4"}));
  ASSERT_TRUE(board.Started());
  const auto run = Write(board, kTwoRecords, {});
  ExpectNoWrongSuccess(run, board, kTwoRecords);
}

TEST_P(CliLateAnswers, ARefusedLastWriteNeverEndsWell) {
  Board board(Options({"--refuse", "W:2"}));
  ASSERT_TRUE(board.Started());
  const auto run = Write(board, kTwoRecords, {"--no-verify"});
  ExpectNoWrongSuccess(run, board, kTwoRecords);
}

// The board holds the last build (written by a full job on a prompt line);
// the page check then asks it which pages changed.
TEST_P(CliLateAnswers, OnlyChangedPagesEndWithTheNewFileOrFail) {
  std::vector<HexRec> after = kTwoRecords;
  after[1].data[3] ^= 0x5A;
  Board prompt;
  ASSERT_TRUE(prompt.Started());
  const auto full = RunProgram(
      {kCli, "write", WriteHex(prompt, "before.hex", kTwoRecords), "--port", prompt.Link(),
       "--part", "TOLM3107", "--baud", "9600", "--settings", prompt.Dir() + "/run", "-q"},
      {}, 60s);
  ASSERT_EQ(full.exitCode, 0) << full.err;
  prompt.Stop();

  Board board(Options({"--flash", prompt.DumpPath()}));
  ASSERT_TRUE(board.Started());
  const auto run = Write(board, after, {"--only-changed"});
  ExpectNoWrongSuccess(run, board, after);
}

INSTANTIATE_TEST_SUITE_P(Lines, CliLateAnswers, testing::ValuesIn(LateLines()),
                         [](const testing::TestParamInfo<LateLine>& param) {
                           return param.param.name;
                         });

// A byte more than the packets sent: whichever packet it follows, the job
// fails with its own status and says why.
TEST(CliSurplusAnswer, AnAnswerTooManyFailsTheJob) {
  for (const char* packet : {"1", "8"}) {  // the first page erase; the last verify packet
    SCOPED_TRACE(packet);
    Board board({"--extra-answer", packet});
    ASSERT_TRUE(board.Started());
    const auto run = RunProgram(
        {kCli, "write", WriteHex(board, "image.hex", kTwoRecords), "--port", board.Link(), "--part",
         "TOLM3107", "--baud", "9600", "--settings", board.Dir() + "/run"},
        {}, 60s);
    EXPECT_EQ(run.exitCode, 8) << run.out << run.err;
    EXPECT_NE(run.err.find("pelwick-cli: the board's answers are out of step with the packets: "
                           "check the line\n"),
              std::string::npos)
        << run.err;
    board.Stop();
    EXPECT_EQ(board.Log().size(), packet == std::string("1") ? 1u : 8u);
  }
}

}  // namespace

// Production records against simulated boards: serial numbers from one
// counter that several programs share, a job log line per board, and the
// refusals that leave every board and file untouched.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "e2e/cli_job.h"
#include "support/files.h"

namespace {

using namespace std::chrono_literals;

const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";
// Where the numbers go: an offset into TOLM3107's flash, pages away from
// the file's data.
constexpr std::uint32_t kSerialOffset = 0x1F000;
constexpr std::uint32_t kErasedWord = 0xFFFFFFFF;

const std::vector<HexRec> kImage = {{0x0000, Pattern(16, 1)}, {0x0200, Pattern(16, 2)}};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::uint32_t SerialInFlash(const Board& board) {
  const std::vector<std::uint8_t> flash = board.Dump();
  if (flash.size() < kSerialOffset + 4) return kErasedWord;
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | flash[kSerialOffset + i];
  return value;
}

// Boards in folders of their own, and a folder for the shared files.
struct Station {
  TempDir shared;
  std::vector<std::unique_ptr<Board>> boards;
  std::string hex;

  Station(std::size_t count, const std::vector<std::string>& options) {
    for (std::size_t i = 0; i < count; ++i) boards.push_back(std::make_unique<Board>(options));
    hex = shared.File("app.hex");
    WriteFile(hex, HexText(kImage));
  }
  bool Started() const {
    return std::all_of(boards.begin(), boards.end(), [](const auto& b) { return b->Started(); });
  }
  void Stop() {
    for (auto& board : boards) board->Stop();
  }
  std::string Counter() const { return shared.File("serial.txt"); }
  std::string Log() const { return shared.File("jobs.log"); }

  // write on boards [first, first + count) with a serial number and a log.
  std::vector<std::string> Write(std::size_t first, std::size_t count, const std::string& baud,
                                 std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {
        kCli,     "write",    hex,          "--part",           "TOLM3107",
        "--baud", baud,       "--settings", shared.File("run"), "--log",
        Log(),    "--serial", "0x9F000",    "--serial-counter", Counter()};
    for (std::size_t i = first; i < first + count; ++i) {
      args.push_back("--port");
      args.push_back(boards[i]->Link());
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

// The log's lines, each read as JSON; a line that is not whole fails.
std::vector<nlohmann::json> LogLines(const std::string& path) {
  const std::string content = ReadFile(path);
  EXPECT_TRUE(content.empty() || content.back() == '\n') << "a partial last line";
  std::vector<nlohmann::json> lines;
  for (const std::string& line : Lines(content)) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << line;
    if (!json.is_discarded()) lines.push_back(json);
  }
  return lines;
}

std::uint64_t CounterValue(const std::string& path) {
  const std::string text = ReadFile(path);
  return text.empty() ? 0 : std::stoull(text);
}

// Two programs, four boards each, one counter and one log: eight numbers
// in a row, each in its own board's flash at the address and on its line.
TEST(CliProduction, TwoProgramsShareOneCounterAndOneLog) {
  Station station(8, {});
  ASSERT_TRUE(station.Started());
  WriteFile(station.Counter(), "5000\n");
  Program first(station.Write(0, 4, "9600"));
  Program second(station.Write(4, 4, "9600"));
  const auto a = first.Finish(120s);
  const auto b = second.Finish(120s);
  station.Stop();
  ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  EXPECT_EQ(CounterValue(station.Counter()), 5008u);

  const std::vector<nlohmann::json> lines = LogLines(station.Log());
  ASSERT_EQ(lines.size(), 8u) << ReadFile(station.Log());
  std::map<std::string, std::uint32_t> serialOfPort;
  for (const nlohmann::json& line : lines) {
    EXPECT_EQ(line["status"], 0) << line;
    EXPECT_EQ(line["part"], "TOLM3107");
    EXPECT_EQ(line["board"], "TOLM3107 Rev.  I 3");
    EXPECT_EQ(line["file_bytes"], HexText(kImage).size());
    EXPECT_EQ(line["file_sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(line["pages_written"], 3) << "the file's two pages and the serial's";
    EXPECT_EQ(line["pages_verified"], 3);
    EXPECT_TRUE(line["time"].get<std::string>().ends_with("Z"));
    serialOfPort[line["port"]] = line["serial"].get<std::uint32_t>();
  }
  std::set<std::uint32_t> inFlash;
  for (const auto& board : station.boards) {
    const std::uint32_t serial = SerialInFlash(*board);
    EXPECT_EQ(serialOfPort[board->Link()], serial) << board->Link();
    inFlash.insert(serial);
    // The rest of the board holds the file.
    std::vector<std::uint8_t> expected = FlashAfter(kImage);
    std::vector<std::uint8_t> flash = board->Dump();
    ASSERT_GE(flash.size(), kSerialOffset + 4);
    std::fill_n(flash.begin() + kSerialOffset, 4, 0xFF);
    expected.resize(flash.size(), 0xFF);
    EXPECT_EQ(flash, expected) << board->Link();
  }
  EXPECT_EQ(inFlash, (std::set<std::uint32_t>{5000, 5001, 5002, 5003, 5004, 5005, 5006, 5007}));

  const auto summary = RunProgram({kCli, "log", station.Log(), "--json"});
  ASSERT_EQ(summary.exitCode, 0) << summary.err;
  const auto json = nlohmann::json::parse(summary.out);
  EXPECT_EQ(json["ok"], 8);
  EXPECT_EQ(json["serials"]["lowest"], 5000);
  EXPECT_EQ(json["serials"]["highest"], 5007);
  EXPECT_EQ(json["serials"]["repeated"], 0);
}

// --only-changed on boards that already hold the file: only the serial's
// page differs, and it is written with each board's own new number.
TEST(CliProduction, OnlyChangedStillWritesEachBoardsNewNumber) {
  Station station(2, {});
  ASSERT_TRUE(station.Started());
  WriteFile(station.Counter(), "10\n");
  ASSERT_EQ(RunProgram(station.Write(0, 2, "9600"), {}, 120s).exitCode, 0);
  const auto again = RunProgram(station.Write(0, 2, "9600", {"--only-changed"}), {}, 120s);
  station.Stop();
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  const std::vector<nlohmann::json> lines = LogLines(station.Log());
  ASSERT_EQ(lines.size(), 4u);
  std::set<std::uint32_t> inFlash;
  for (const auto& board : station.boards) inFlash.insert(SerialInFlash(*board));
  EXPECT_EQ(inFlash, (std::set<std::uint32_t>{12, 13}));
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(lines[i]["pages_checked"], 3) << lines[i];
    EXPECT_EQ(lines[i]["pages_unchanged"], 2) << lines[i];
    EXPECT_EQ(lines[i]["pages_written"], 1) << lines[i];
  }
}

// Killed at any moment of a four-board job, round after round: the counter
// never goes back, no number is in two boards or on two lines, and the log
// holds only whole lines.
TEST(CliProduction, KilledAtAnyMomentNeverGivesANumberTwice) {
  constexpr int kRounds = 50;
  Station station(4, {});
  ASSERT_TRUE(station.Started());
  WriteFile(station.Counter(), "1\n");
  // A whole job's time, measured once, bounds the moments of the kills.
  const auto whole = RunProgram(station.Write(0, 4, "115200"), {}, 120s);
  ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
  const auto jobTime = std::max<std::chrono::milliseconds>(whole.took, 50ms);
  std::mt19937 random(std::random_device{}());
  std::uint64_t counter = CounterValue(station.Counter());
  for (int round = 0; round < kRounds; ++round) {
    Program run(station.Write(0, 4, "115200"));
    ASSERT_TRUE(run.Started());
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, jobTime.count() * 1000)(random)));
    run.Kill();
    run.Finish(30s);
    const std::uint64_t now = CounterValue(station.Counter());
    ASSERT_GE(now, counter) << "round " << round;
    counter = now;
  }
  // One last whole job, so every board's flash is a job's and not one cut short.
  const auto last = RunProgram(station.Write(0, 4, "115200"), {}, 120s);
  station.Stop();
  EXPECT_EQ(last.exitCode, 0) << last.out << last.err;

  const std::vector<nlohmann::json> lines = LogLines(station.Log());
  std::set<std::uint64_t> logged;
  for (const nlohmann::json& line : lines) {
    const std::uint64_t serial = line["serial"];
    EXPECT_TRUE(logged.insert(serial).second) << "number " << serial << " logged twice";
    EXPECT_LT(serial, counter + 4);
  }
  std::set<std::uint32_t> inFlash;
  for (const auto& board : station.boards) {
    const std::uint32_t serial = SerialInFlash(*board);
    EXPECT_TRUE(inFlash.insert(serial).second) << "number " << serial << " in two boards";
    EXPECT_TRUE(logged.count(serial)) << serial;
  }
  EXPECT_EQ(CounterValue(station.Counter()), counter + 4);
  EXPECT_GE(lines.size(), 8u);
}

// Input that can not give a record refuses the job before any board, the
// counter or the log is touched: a clear message and its exit status.
TEST(CliProduction, BadInputTouchesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;  // replacing the good ones of the same name
    const char* counter;             // the counter file's content
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"ADDR in the kernel area", {"--serial", "0x9F800"}, "7\n", 3, "kernel area"},
      {"ADDR on the file's bytes", {"--serial", "0x80204"}, "7\n", 64, "file's own data"},
      {"ADDR outside the part", {"--serial", "0xA0000"}, "7\n", 3, "outside the part's flash"},
      {"counter not a number", {}, "seven\n", 2, "does not hold a number"},
      {"log in a missing folder",
       {"--log", "/nonexistent-folder/jobs.log"},
       "7\n",
       2,
       "its folder does not exist"},
  };
  Station station(1, {});
  ASSERT_TRUE(station.Started());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(station.Counter(), c.counter);
    std::vector<std::string> args = station.Write(0, 1, "9600");
    for (std::size_t i = 0; i + 1 < c.flags.size(); i += 2) {
      *(std::find(args.begin(), args.end(), c.flags[i]) + 1) = c.flags[i + 1];
    }
    const auto run = RunProgram(args, {}, 60s);
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(station.Counter()), c.counter);
    EXPECT_FALSE(std::filesystem::exists(station.Log()));
  }
  station.Stop();
  EXPECT_TRUE(station.boards[0]->LogLines().empty()) << "a packet reached the board";
}

// The settings-file form of a job: the same records from the settings
// file's [Log] section, the board's number in its flash and on its line, a
// failed board's line with its end code.
TEST(CliProduction, SettingsFileFormKeepsTheRecords) {
  struct Case {
    const char* what;
    std::vector<std::string> board;  // the simulated board's options
    std::string option;              // the job's own, besides the rate
    int status;
  };
  // With autorun the job's line waits for its Run step and tells how it went.
  const Case cases[] = {
      {"a good job", {}, "fv=y", 0},
      {"a good job and its Run step", {}, "rr=y", 0},
      {"a refused write", {"--refuse", "W:1"}, "fv=y", 7},
      {"a refused Run packet", {"--refuse", "R:1"}, "rr=y", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(c.board);
    ASSERT_TRUE(board.Started());
    const std::string hex = WriteHex(board, "app.hex", kImage);
    const std::string counter = board.Dir() + "/serial.txt";
    const std::string log = board.Dir() + "/jobs.log";
    WriteFile(counter, "41\n");
    std::string ini = "[Log]\nFile=" + log + "\nSerialAddress=0x9F000\n";
    ini += "SerialCounter=" + counter + "\n";
    WriteFile(board.Dir() + "/run.ini", ini);
    const auto run = RunCli(board, hex, {kUnhurriedRate, c.option});
    board.Stop();
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
    EXPECT_EQ(CounterValue(counter), 42u);
    const std::vector<nlohmann::json> lines = LogLines(log);
    ASSERT_EQ(lines.size(), 1u) << ReadFile(log);
    const nlohmann::json& line = lines[0];
    EXPECT_EQ(line["status"], c.status) << line;
    EXPECT_EQ(line["serial"], 41) << line;
    EXPECT_EQ(line["command"], "write");
    EXPECT_EQ(line["port"], board.Link());
    EXPECT_EQ(line["board"], "TOLM3107 Rev.  I 3");
    EXPECT_EQ(line["file"], hex);
    EXPECT_EQ(line["file_sha256"].get<std::string>().size(), 64u);
    EXPECT_FALSE(line["meaning"].get<std::string>().empty());
    if (c.status == 0 || c.option == "rr=y") {
      EXPECT_EQ(SerialInFlash(board), 41u);
      EXPECT_EQ(line["pages_written"], 3) << "the file's two pages and the serial's";
      EXPECT_NE(run.out.find("Serial number 41 at 0x1F000."), std::string::npos) << run.out;
    }
  }
}

// Record settings that can not be kept refuse the settings-file form's job
// before the port is opened: the message, its exit status, and the counter,
// the log and the board as they were.
TEST(CliProduction, SettingsFileFormRefusesRecordsThatCanNotBeKept) {
  struct Case {
    const char* what;
    std::string log;      // [Log] File
    std::string address;  // [Log] SerialAddress
    bool counter;         // [Log] SerialCounter set
    const char* counterText;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"log in a missing folder", "/nonexistent-folder/jobs.log", "", false, "7\n", 2,
       "its folder does not exist"},
      {"ADDR in the kernel area", "", "0x9F800", true, "7\n", 3, "kernel area"},
      {"ADDR on the file's bytes", "", "0x80204", true, "7\n", 64, "file's own data"},
      {"ADDR not an address", "", "0x9G000", true, "7\n", 64, "not an address"},
      {"ADDR without a counter", "", "0x9F000", false, "7\n", 64, "go together"},
      {"counter not a number", "", "0x9F000", true, "seven\n", 2, "does not hold a number"},
  };
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "app.hex", kImage);
  const std::string counter = board.Dir() + "/serial.txt";
  const std::string defaultLog = board.Dir() + "/jobs.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(counter, c.counterText);
    std::string ini = "[Log]\nFile=" + (c.log.empty() ? defaultLog : c.log) + "\n";
    if (!c.address.empty()) ini += "SerialAddress=" + c.address + "\n";
    if (c.counter) ini += "SerialCounter=" + counter + "\n";
    WriteFile(board.Dir() + "/run.ini", ini);
    const auto run = RunCli(board, hex, {kUnhurriedRate});
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(counter), c.counterText);
    EXPECT_FALSE(std::filesystem::exists(defaultLog));
  }
  board.Stop();
  EXPECT_TRUE(board.LogLines().empty()) << "a packet reached the board";
}

}  // namespace

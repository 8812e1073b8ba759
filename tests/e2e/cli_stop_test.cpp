// Ctrl-C (and SIGTERM) sent to pelwick-cli while it waits for the board or
// writes: the job ends at its next packet with a line that says what the
// board holds, the port is closed and the exit status is 130.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "e2e/cli_job.h"

namespace {

using namespace std::chrono_literals;

const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";

// 32 KB of 16-byte records: at 115200 baud with the wire time emulated the
// write pass takes some seconds.
std::vector<HexRec> LongImage() {
  std::vector<HexRec> records;
  for (std::uint32_t at = 0; at < 0x8000; at += 16) {
    records.push_back({at, Pattern(16, static_cast<std::uint8_t>(at / 16))});
  }
  return records;
}

enum class Form { Flags, FlagsJson, SettingsFile };

struct StopCase {
  const char* name;
  Form form;
  int signal;
  std::vector<std::string> devsim;
  const char* waitFor;    // the line on standard output after which the signal goes
  const char* stopLine;   // on standard error
  const char* boardJson;  // the result's "board" with --json
  bool writes;            // the board had begun to take the file
};

const char* const kWaiting = "Stopped. The board was not changed.";
const char* const kPartly =
    "Stopped while writing: the board holds part of the file, download it again.";
const std::vector<std::string> kWrongBoard = {"--id", "XYZ123 Rev. A"};
const std::vector<std::string> kSlowLine = {"--baud", "115200"};

// The job may resend an unanswered packet: a loaded machine can stall for
// longer than an answer's time-out while thousands of packets go out, and
// what is checked here is the stop, which never resends.
std::vector<std::string> Arguments(const StopCase& c, const Board& board, const std::string& hex) {
  if (c.form == Form::SettingsFile) {
    WriteFile(board.Dir() + "/run.ini", "[Flash]\nRetries=3\n");
    return CliArguments(board, hex, {"ap=TOLM3107", "fv=y"});
  }
  std::vector<std::string> args = {
      kCli,     "write",     hex, "--port",     board.Link(),        "--part", "TOLM3107", "--baud",
      "115200", "--retries", "3", "--settings", board.Dir() + "/run"};
  if (c.form == Form::FlagsJson) args.push_back("--json");
  return args;
}

// The threads of process `pid`.
std::vector<pid_t> Threads(pid_t pid) {
  std::vector<pid_t> threads;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    threads.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
  }
  return threads;
}

// Whether every thread of `pid` is stopped (SIGSTOP).
bool AllStopped(pid_t pid) {
  for (const pid_t thread : Threads(pid)) {
    const std::string stat =
        ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/stat");
    const std::size_t state = stat.rfind(')') + 2;
    if (state >= stat.size() || stat[state] != 'T') return false;
  }
  return true;
}

// Sends `signal` so that it takes effect between two packets: the program
// is frozen, the board answers and logs what was on the line, the signal
// goes to the worker thread (which then runs the handler before anything
// else when it is thawed). Gives the packets the board had logged by then.
std::size_t SignalBetweenPackets(Program& cli, const Board& board, int signal) {
  cli.Signal(SIGSTOP);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!AllStopped(cli.Pid()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(AllStopped(cli.Pid()));
  std::this_thread::sleep_for(200ms);
  const std::size_t logged = board.Log().size();
  std::vector<pid_t> others = Threads(cli.Pid());
  std::erase(others, cli.Pid());
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's own thread, started before the worker.
  constexpr std::size_t kRuntimeThreads = 1;
#else
  constexpr std::size_t kRuntimeThreads = 0;
#endif
  EXPECT_EQ(others.size(), 1u + kRuntimeThreads) << "expected the main thread and the worker";
  // The worker is the thread started last.
  std::sort(others.begin(), others.end());
  if (!others.empty()) syscall(SYS_tgkill, cli.Pid(), others.back(), signal);
  cli.Signal(SIGCONT);
  return logged;
}

std::vector<nlohmann::json> JsonEvents(const std::string& out) {
  std::vector<nlohmann::json> events;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!nlohmann::json::accept(line)) {
      ADD_FAILURE() << "not JSON: " << line;
      continue;
    }
    events.push_back(nlohmann::json::parse(line));
  }
  return events;
}

// The data bytes of the write packets the board accepted.
std::size_t AcceptedWriteBytes(const std::vector<LoggedPacket>& log) {
  std::size_t written = 0;
  for (const LoggedPacket& packet : log) {
    if (packet.command == 'W' && packet.answer == "06") written += packet.DataBytes();
  }
  return written;
}

TEST(CliStop, SignalEndsTheJobAtItsNextPacket) {
  const StopCase cases[] = {
      {"flags, Ctrl-C while waiting for the board", Form::Flags, SIGINT, kWrongBoard,
       "waiting for the board's boot loader", kWaiting, nullptr, false},
      {"flags, Ctrl-C while writing", Form::Flags, SIGINT, kSlowLine, "write: 32768 bytes", kPartly,
       nullptr, true},
      {"json, Ctrl-C while waiting for the board", Form::FlagsJson, SIGINT, kWrongBoard,
       "\"event\":\"port\"", kWaiting, "untouched", false},
      {"json, SIGTERM while writing", Form::FlagsJson, SIGTERM, kSlowLine,
       "\"event\":\"pass\",\"pass\":\"write\"", kPartly, "partly-written", true},
      {"settings file, Ctrl-C while waiting for the board", Form::SettingsFile, SIGINT, kWrongBoard,
       "Press Download and pulse Reset on hardware.", kWaiting, nullptr, false},
      {"settings file, Ctrl-C while writing", Form::SettingsFile, SIGINT, kSlowLine,
       "Downloading ... 32768 bytes", kPartly, nullptr, true},
  };
  const std::vector<HexRec> image = LongImage();
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(c.devsim);
    ASSERT_TRUE(board.Started());
    const std::string hex = WriteHex(board, "long.hex", image);
    Program cli(Arguments(c, board, hex));
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(cli.WaitForOutput(c.waitFor, 30s)) << cli.Finish(0ms).out;
    std::size_t loggedBefore = 0;
    if (c.writes) {
      // Well into the pass, so that packets are on the line.
      std::this_thread::sleep_for(300ms);
      loggedBefore = SignalBetweenPackets(cli, board, c.signal);
    } else {
      cli.Signal(c.signal);
    }
    const Program::Result run = cli.Finish(20s);
    board.Stop();
    const std::vector<LoggedPacket> log = board.Log();

    EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
    EXPECT_NE(run.err.find(c.stopLine), std::string::npos) << run.err;
    EXPECT_EQ(log.size(), loggedBefore) << "packets went out after the stop";
    if (c.writes) {
      ASSERT_GT(loggedBefore, 0u);
      // Stopped inside the write pass: no verify packet, and a flash that
      // holds the start of the file but not all of it.
      for (const LoggedPacket& packet : log) EXPECT_NE(packet.command, 'V');
      const std::vector<std::uint8_t> flash = board.Dump();
      const std::vector<std::uint8_t> full = FlashAfter(image);
      ASSERT_EQ(flash.size(), full.size());
      EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 16, full.begin()));
      EXPECT_FALSE(flash == full) << "the whole file was written";
    } else {
      EXPECT_TRUE(log.empty());
    }
    if (c.form == Form::SettingsFile) {
      // The status line as well as the message.
      EXPECT_NE(run.out.find(c.stopLine), std::string::npos) << run.out;
    }
    if (c.form == Form::FlagsJson) {
      const std::vector<nlohmann::json> events = JsonEvents(run.out);
      ASSERT_FALSE(events.empty());
      const nlohmann::json& result = events.back();
      // A missing key reads as null: the last line need not be the result.
      const auto field = [&result](const char* key) {
        return result.contains(key) ? result[key] : nlohmann::json();
      };
      EXPECT_EQ(field("event"), "result");
      EXPECT_EQ(field("status"), 130);
      EXPECT_EQ(field("ok"), false);
      EXPECT_EQ(field("board"), c.boardJson);
      EXPECT_EQ(field("message"), c.stopLine);
      // What the board took, not the file's size.
      const nlohmann::json bytes = c.writes ? nlohmann::json(AcceptedWriteBytes(log)) : nullptr;
      EXPECT_EQ(field("bytes"), bytes);
    }
  }
}

}  // namespace

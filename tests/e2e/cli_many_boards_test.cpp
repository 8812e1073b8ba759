// pelwick-cli write on several simulated boards at once: every board gets
// its own worker, end code and lines; a closing table (or a JSON result)
// lists them, and the exit status is the first failing board's.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "config/program_version.h"
#include "e2e/cli_job.h"

namespace {

using namespace std::chrono_literals;

const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";
const char* const kBoardId = "TOLM3107 Rev.  I 3";

// Three pages, so that a board stopped after the first packets still has
// work left.
const std::vector<HexRec> kImage = {{0x0000, Pattern(16, 1)}, {0x0010, Pattern(16, 2)},
                                    {0x0200, Pattern(16, 3)}, {0x0400, Pattern(16, 4)},
                                    {0x0410, Pattern(16, 5)}, {0x0420, Pattern(16, 6)}};
constexpr int kImageBytes = 96;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The boards of a run, each started with its own devsim options.
struct Bench {
  std::vector<std::unique_ptr<Board>> boards;

  explicit Bench(const std::vector<std::vector<std::string>>& options) {
    for (const auto& o : options) boards.push_back(std::make_unique<Board>(o));
  }
  bool Started() const {
    for (const auto& board : boards)
      if (!board->Started()) return false;
    return true;
  }
  void Stop() {
    for (auto& board : boards) board->Stop();
  }
  // write FILE --port B1 --port B2 ... and the flags every run has.
  std::vector<std::string> Write(const std::string& hex, std::vector<std::string> extra) const {
    std::vector<std::string> args = {kCli,     "write",      hex,
                                     "--part", "TOLM3107",   "--baud",
                                     "115200", "--settings", boards.front()->Dir() + "/run"};
    for (const auto& board : boards) {
      args.push_back("--port");
      args.push_back(board->Link());
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

// A row of the closing table: port, board ID, result, bytes, time.
struct TableRow {
  std::string board;
  std::string result;
  std::string bytes;
};

// The rows of the table at the end of `out`, by port.
std::map<std::string, TableRow> Table(const std::string& out) {
  std::map<std::string, TableRow> rows;
  bool inTable = false;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("port  ", 0) == 0 || line.rfind("port ", 0) == 0) {
      inTable = line.find("result") != std::string::npos;
      continue;
    }
    if (!inTable || line.empty() || line[0] != '/') continue;
    // Columns are separated by two blanks or more; the board ID has
    // double blanks of its own, so it is matched as a whole.
    const std::size_t portEnd = line.find("  ");
    TableRow row;
    std::string rest = line.substr(line.find_first_not_of(' ', portEnd));
    if (rest.rfind(kBoardId, 0) == 0) {
      row.board = kBoardId;
      rest = rest.substr(std::string(kBoardId).size());
    } else {
      row.board = rest.substr(0, rest.find(' '));
      rest = rest.substr(rest.find(' '));
    }
    std::istringstream fields(rest);
    std::string word;
    fields >> row.result;
    if (row.result != "ok") {
      fields >> word;
      row.result += " " + word;
    }
    fields >> row.bytes;
    rows[line.substr(0, portEnd)] = row;
  }
  return rows;
}

TEST(CliManyBoards, FourBoardsAllSucceed) {
  Bench bench({{}, {}, {}, {}});
  ASSERT_TRUE(bench.Started());
  const std::string hex = WriteHex(*bench.boards[0], "a.hex", kImage);
  const auto run = RunProgram(bench.Write(hex, {}), {}, 120s);
  bench.Stop();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const auto table = Table(run.out);
  EXPECT_EQ(table.size(), 4u) << run.out;
  for (const auto& board : bench.boards) {
    SCOPED_TRACE(board->Link());
    EXPECT_EQ(board->Dump(), FlashAfter(kImage));
    const std::string tag = board->Link() + ": ";
    EXPECT_TRUE(HasLinesInOrder(
        run.out, {tag + "port " + board->Link() +
                      " at 115200 baud, part TOLM3107: waiting for the board's boot loader",
                  tag + "board answered: " + kBoardId, tag + "write: 96 bytes"}))
        << run.out;
    const auto row = table.find(board->Link());
    ASSERT_NE(row, table.end()) << run.out;
    EXPECT_EQ(row->second.board, kBoardId);
    EXPECT_EQ(row->second.result, "ok");
    EXPECT_EQ(row->second.bytes, std::to_string(kImageBytes));
  }
  // Every line is the file's, a board's (whole, never two run together) or
  // the table's.
  for (const std::string& line : Lines(run.out)) {
    if (line.empty() || line.rfind("file ", 0) == 0 ||
        table.count(line.substr(0, line.find("  "))) || line.rfind("port ", 0) == 0 ||
        line == "all 4 boards done") {
      continue;
    }
    const std::string port = line.substr(0, line.find(": "));
    const bool known = std::any_of(bench.boards.begin(), bench.boards.end(),
                                   [&](const auto& board) { return board->Link() == port; });
    EXPECT_TRUE(known) << line;
    EXPECT_EQ(line.find(": /tmp/", port.size() + 2), std::string::npos) << line;
  }
  EXPECT_EQ(Lines(run.out).back(), "all 4 boards done") << run.out;
}

// One board refuses a write, one never answers, the port of one is held by
// another program: each ends with its own code and reason, the fourth is
// flashed all the same; the exit status is the first failure's in port
// order. Told as text and as JSON.
TEST(CliManyBoards, EachBoardFailsOnItsOwn) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    Bench bench({{}, {"--refuse", "W:2"}, {"--asleep"}, {}});
    ASSERT_TRUE(bench.Started());
    const Board& good = *bench.boards[0];
    const Board& refusing = *bench.boards[1];
    const Board& asleep = *bench.boards[2];
    const Board& held = *bench.boards[3];
    // A program that keeps the port open without a lock, as a terminal
    // program does.
    Program holder({"/bin/sh", "-c", "exec sleep 60 3<>" + held.Link()});
    ASSERT_TRUE(holder.Started());
    std::this_thread::sleep_for(300ms);
    const std::string hex = WriteHex(good, "a.hex", kImage);
    const auto run = RunProgram(
        bench.Write(hex, json ? std::vector<std::string>{"--json"} : std::vector<std::string>{}),
        {"PELWICK_PROBE_TIMEOUT=2"}, 120s);
    holder.Kill();
    holder.Finish(5s);
    bench.Stop();
    EXPECT_EQ(run.exitCode, 7) << run.out << run.err;
    EXPECT_EQ(good.Dump(), FlashAfter(kImage));
    const std::vector<LoggedPacket> refused = refusing.Log();
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back().command, 'W');
    EXPECT_EQ(refused.back().answer, "15");
    EXPECT_TRUE(asleep.Log().empty());
    EXPECT_TRUE(held.Log().empty());
    const std::string heldReason = "Can not open COM port. " + held.Link() + ": in use by sleep";
    const std::string silentReason =
        "No ID string from the board on " + asleep.Link() + " within 2 s";
    if (!json) {
      EXPECT_NE(run.err.find("pelwick-cli: " + held.Link() + ": " + heldReason), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("pelwick-cli: " + asleep.Link() + ": " + silentReason),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("pelwick-cli: " + refusing.Link() + ": write failed (exit status 7)"),
                std::string::npos)
          << run.err;
      const auto table = Table(run.out);
      ASSERT_EQ(table.size(), 4u) << run.out;
      EXPECT_EQ(table.at(good.Link()).result, "ok");
      EXPECT_EQ(table.at(good.Link()).bytes, std::to_string(kImageBytes));
      EXPECT_EQ(table.at(refusing.Link()).board, kBoardId);
      EXPECT_EQ(table.at(refusing.Link()).result, "failed (7)");
      EXPECT_EQ(table.at(asleep.Link()).board, "-");
      EXPECT_EQ(table.at(asleep.Link()).result, "failed (4)");
      EXPECT_EQ(table.at(held.Link()).result, "failed (4)");
      EXPECT_EQ(Lines(run.out).back(), "1 of 4 boards done; exit status 7 from " + refusing.Link() +
                                           ", the first board in port order that failed (a write "
                                           "packet refused or left unanswered)");
      continue;
    }
    std::map<std::string, std::vector<nlohmann::json>> events;
    std::vector<nlohmann::json> untagged;
    for (const std::string& line : Lines(run.out)) {
      ASSERT_TRUE(nlohmann::json::accept(line)) << line;
      const auto event = nlohmann::json::parse(line);
      if (event.contains("port")) {
        events[event["port"]].push_back(event);
      } else {
        untagged.push_back(event);
      }
    }
    ASSERT_EQ(untagged.size(), 2u) << run.out;
    EXPECT_EQ(untagged.front()["event"], "file");
    // A copy, not const: a missing key then reads as null.
    nlohmann::json result = untagged.back();
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["status"], 7);
    EXPECT_EQ(result["version"], kProgramVersion);
    EXPECT_EQ(result["failed_port"], refusing.Link());
    ASSERT_EQ(result["boards"].size(), 4u);
    const int statuses[] = {0, 7, 4, 4};
    for (std::size_t i = 0; i < 4; ++i) {
      auto& row = result["boards"][i];
      EXPECT_EQ(row["port"], bench.boards[i]->Link());
      EXPECT_EQ(row["status"], statuses[i]);
      EXPECT_EQ(row["ok"], statuses[i] == 0);
      // Each board's own events end with its own result.
      auto& own = events[bench.boards[i]->Link()];
      ASSERT_GE(own.size(), 2u);
      EXPECT_EQ(own.front()["event"], "port");
      EXPECT_EQ(own.back()["event"], "result");
      EXPECT_EQ(own.back()["status"], statuses[i]);
    }
    EXPECT_EQ(result["boards"][0]["bytes"], kImageBytes);
    EXPECT_EQ(result["boards"][0]["board"], kBoardId);
    EXPECT_EQ(result["boards"][2]["board"], "");
    const auto message = [&](const Board& board) {
      return events[board.Link()].back()["message"].get<std::string>();
    };
    EXPECT_EQ(message(held).rfind(heldReason, 0), 0u) << message(held);
    EXPECT_EQ(message(asleep).rfind(silentReason, 0), 0u) << message(asleep);
  }
}

// With --stop-on-first-failure the board that fails ends the others at
// their next packet: they say what they hold and end as stopped; the exit
// status is the failure's, not the stop's.
TEST(CliManyBoards, StopOnFirstFailureEndsTheOthers) {
  // The slow boards take a while on the emulated wire, so they are still
  // at work when the first one fails (the host at their rate).
  Bench bench({{"--baud", "9600"}, {"--refuse", "E:1"}, {"--baud", "9600"}});
  ASSERT_TRUE(bench.Started());
  std::vector<HexRec> image;
  for (std::uint32_t address = 0; address < 0x2000; address += 16) {
    image.push_back({address, Pattern(16, static_cast<std::uint8_t>(address / 16))});
  }
  const std::string hex = WriteHex(*bench.boards[0], "a.hex", image);
  const auto run =
      RunProgram(bench.Write(hex, {"--stop-on-first-failure", "--baud", "9600"}), {}, 120s);
  bench.Stop();
  EXPECT_EQ(run.exitCode, 5) << run.out << run.err;
  const auto table = Table(run.out);
  ASSERT_EQ(table.size(), 3u) << run.out;
  EXPECT_EQ(table.at(bench.boards[1]->Link()).result, "failed (5)");
  for (const std::size_t i : {0u, 2u}) {
    const Board& board = *bench.boards[i];
    SCOPED_TRACE(board.Link());
    EXPECT_EQ(table.at(board.Link()).result, "stopped (130)") << run.out;
    // Stopped long before the last of its 256 writes.
    const auto log = board.Log();
    EXPECT_LT(log.size(), 100u);
    EXPECT_NE(run.err.find("pelwick-cli: " + board.Link() + ": Stopped"), std::string::npos)
        << run.err;
  }
  EXPECT_NE(Lines(run.out).back().find("exit status 5 from " + bench.boards[1]->Link()),
            std::string::npos)
      << run.out;
}

// How a run on several boards told each board's end: its status, whether
// it was shown as stopped for another board's failure, and the port the
// run named as the first failure.
struct ToldEnds {
  std::vector<int> statuses;
  std::vector<bool> stopped;
  std::string failedPort;
};

// From the JSON result; each board's own result event must agree with its
// row, and only a stopped board, or one whose packet failed, says what it
// holds.
ToldEnds EndsFromJson(const Bench& bench, const Program::Result& run) {
  std::map<std::string, nlohmann::json> ownResults;
  nlohmann::json result;
  for (const std::string& line : Lines(run.out)) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded() || event["event"] != "result") continue;
    (event.contains("port") ? ownResults[event["port"]] : result) = event;
  }
  ToldEnds ends;
  for (std::size_t i = 0; i < bench.boards.size() && i < result["boards"].size(); ++i) {
    auto& row = result["boards"][i];
    const int status = row["status"].get<int>();
    ends.statuses.push_back(status);
    ends.stopped.push_back(row["stopped"].get<bool>());
    EXPECT_EQ(row["ok"], status == 0);
    nlohmann::json own = ownResults[bench.boards[i]->Link()];
    EXPECT_EQ(own["status"], status) << run.out;
    EXPECT_EQ(own.contains("board"), status == 130 || own.contains("failure")) << run.out;
  }
  EXPECT_EQ(result["status"], run.exitCode);
  if (result.contains("failed_port")) ends.failedPort = result["failed_port"];
  return ends;
}

// From the closing table, the boards' lines on standard error (which must
// agree with the table) and the table's last line.
ToldEnds EndsFromText(const Bench& bench, const Program::Result& run) {
  const auto table = Table(run.out);
  ToldEnds ends;
  for (const auto& board : bench.boards) {
    const auto row = table.find(board->Link());
    if (row == table.end()) break;
    const std::string& result = row->second.result;
    ends.statuses.push_back(result == "ok" ? 0 : std::stoi(result.substr(result.find('(') + 1)));
    const std::string tag = "pelwick-cli: " + board->Link() + ": write ";
    const bool toldStopped =
        run.err.find(tag + "stopped: another board failed") != std::string::npos;
    const bool toldFailed = run.err.find(tag + "failed (exit status") != std::string::npos;
    EXPECT_EQ(result.starts_with("stopped"), toldStopped) << result << "\n" << run.err;
    EXPECT_EQ(result.starts_with("failed"), toldFailed) << result << "\n" << run.err;
    ends.stopped.push_back(toldStopped);
  }
  const std::string last = Lines(run.out).back();
  const std::string from = "exit status " + std::to_string(run.exitCode) + " from ";
  if (const auto at = last.find(from); at != std::string::npos) {
    ends.failedPort = last.substr(at + from.size(), last.find(',', at) - at - from.size());
  }
  return ends;
}

// With --stop-on-first-failure a board can fail by itself, or finish, at
// the moment the stop that another board's failure sends it arrives. What
// a board is shown as must follow from what it did, not from which thread
// saw which end first: two boards refuse their first erase, one of them a
// little later, and a third has nothing wrong. In both port orders a board
// that failed by itself keeps its code and is not shown as stopped, one
// that finished is ok, only one that ended on the stop is stopped, and the
// exit status and failed_port are those of the first board in port order
// that failed by itself. Told as text and as JSON.
TEST(CliManyBoards, StopOnFirstFailureBlamesOnlyTheBoardsThatFailed) {
  const std::vector<std::string> early = {"--refuse", "E:1"};
  const std::vector<std::string> later = {"--refuse", "E:1", "--late", "10"};
  const std::vector<std::string> fine = {};
  for (const auto& order : {std::vector{early, later, fine}, std::vector{fine, later, early}}) {
    for (const char* output : {"", "--json"}) {
      SCOPED_TRACE(std::string(order.front().empty() ? "fine first " : "early first ") + output);
      Bench bench(order);
      ASSERT_TRUE(bench.Started());
      const std::string hex = WriteHex(*bench.boards[0], "a.hex", kImage);
      std::vector<std::string> flags = {"--stop-on-first-failure"};
      if (*output) flags.push_back(output);
      const auto run = RunProgram(bench.Write(hex, flags), {}, 120s);
      bench.Stop();
      ASSERT_FALSE(run.timedOut);
      const ToldEnds ends = *output ? EndsFromJson(bench, run) : EndsFromText(bench, run);
      ASSERT_EQ(ends.statuses.size(), 3u) << run.out;

      std::optional<std::size_t> firstFailed;
      for (std::size_t i = 0; i < 3; ++i) {
        const Board& board = *bench.boards[i];
        SCOPED_TRACE(board.Link());
        const int status = ends.statuses[i];
        EXPECT_EQ(ends.stopped[i], status == 130);
        if (status == 0) {
          EXPECT_TRUE(board.Dump() == FlashAfter(kImage)) << "the flash differs from the file";
        } else if (status != 130) {
          // Failed by itself: the board said no.
          EXPECT_EQ(status, 5);
          EXPECT_EQ(PacketSummary(board.Log()), "E15");
          if (!firstFailed) firstFailed = i;
        }
      }
      // The board that refused first can only have failed by itself.
      ASSERT_TRUE(firstFailed) << run.out << run.err;
      EXPECT_EQ(run.exitCode, ends.statuses[*firstFailed]);
      EXPECT_EQ(ends.failedPort, bench.boards[*firstFailed]->Link()) << run.out;
    }
  }
}

// Ctrl-C stops every board at its next packet: each says what it holds,
// the table shows them stopped, and the run ends with 130.
TEST(CliManyBoards, CtrlCStopsEveryBoard) {
  Bench bench({{"--baud", "2400"}, {"--baud", "2400"}});
  ASSERT_TRUE(bench.Started());
  const std::string hex = WriteHex(*bench.boards[0], "a.hex", kImage);
  Program cli(bench.Write(hex, {"--baud", "2400"}));
  ASSERT_TRUE(cli.Started());
  // Both boards are at work once each has logged a packet.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const auto working = [&] {
    return std::all_of(bench.boards.begin(), bench.boards.end(), [](const auto& board) {
      return !ReadFile(board->Dir() + "/packets.log").empty();
    });
  };
  while (!working() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(working());
  cli.Signal(SIGINT);
  const auto run = cli.Finish(30s);
  bench.Stop();
  EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
  const auto table = Table(run.out);
  ASSERT_EQ(table.size(), 2u) << run.out;
  for (const auto& board : bench.boards) {
    SCOPED_TRACE(board->Link());
    EXPECT_EQ(table.at(board->Link()).result, "stopped (130)");
    EXPECT_NE(run.err.find("pelwick-cli: " + board->Link() + ": Stopped"), std::string::npos)
        << run.err;
    EXPECT_LT(board->Log().size(), 15u);
  }
}

// What a program printed to a terminal (120 columns) and how it ended.
struct TerminalRun {
  int exitCode = -1;
  std::string screen;  // everything written to the terminal, control sequences included
};

TerminalRun RunOnTerminal(const std::vector<std::string>& args, std::chrono::seconds limit) {
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 120;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  TerminalRun run;
  if (pid < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0) {
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count <= 0) break;  // the program has ended and closed the terminal
      run.screen.append(buffer, static_cast<std::size_t>(count));
    }
  }
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// On a terminal each board has one line, drawn again in place as the job
// goes on; the last drawing shows how each ended, and the table follows.
TEST(CliManyBoards, OnATerminalEachBoardHasOneLiveLine) {
  Bench bench({{"--baud", "2400"}, {"--baud", "2400", "--refuse", "W:3"}});
  ASSERT_TRUE(bench.Started());
  const std::string hex = WriteHex(*bench.boards[0], "a.hex", kImage);
  const TerminalRun run = RunOnTerminal(bench.Write(hex, {"--baud", "2400"}), 60s);
  bench.Stop();
  EXPECT_EQ(run.exitCode, 7) << run.screen;
  // The boards emulate a slow line, so that the lines are drawn a few
  // times. They are drawn over again: the cursor goes up past both of them.
  const std::string up = "\033[2A";
  const std::size_t lastDrawing = run.screen.rfind(up);
  ASSERT_NE(lastDrawing, std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find(up), lastDrawing) << "drawn only twice";
  const std::string good = bench.boards[0]->Link();
  const std::string refusing = bench.boards[1]->Link();
  const std::string last = run.screen.substr(lastDrawing);
  EXPECT_NE(last.find("\r\033[K" + good + "  " + kBoardId + "  done: wrote 96 bytes in "),
            std::string::npos)
      << last;
  EXPECT_NE(last.find("\r\033[K" + refusing + "  " + kBoardId + "  failed (exit status 7): "),
            std::string::npos)
      << last;
  // No line per event: the board's own lines are not printed.
  EXPECT_EQ(run.screen.find(good + ": board answered"), std::string::npos) << run.screen;
  // Its errors come after the lines, before the table.
  const std::size_t error = run.screen.find("pelwick-cli: " + refusing + ": write failed");
  const std::size_t table = run.screen.find("port  ");
  EXPECT_LT(lastDrawing, error);
  EXPECT_LT(error, table);
  EXPECT_NE(run.screen.find("exit status 7 from " + refusing), std::string::npos);
}

// --port all with no USB serial port on this machine is a port failure
// that says so, before anything is opened.
TEST(CliManyBoards, AllWithoutUsbPorts) {
  const auto ports = RunProgram({kCli, "ports", "--json"});
  if (ports.out.find("\"usb\":true") != std::string::npos) {
    GTEST_SKIP() << "this machine has USB serial ports";
  }
  TempDir dir;
  const std::string hex = dir.Path() + "/a.hex";
  WriteFile(hex, HexText(kImage));
  const auto run = RunProgram({kCli, "write", hex, "--port", "all", "--part", "TOLM3107",
                               "--settings", dir.Path() + "/run"},
                              {}, 20s);
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "pelwick-cli: --port all: no USB serial port found (pelwick-cli ports lists the "
            "serial ports)\n");
}

}  // namespace

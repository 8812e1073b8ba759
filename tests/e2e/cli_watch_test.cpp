// pelwick-cli write --watch against the simulated board: a round for each
// whole rebuild of the file, the first job included; a version a build is
// still writing is never flashed; a failed round does not end the watch;
// Ctrl-C ends it with 130 and the count of rounds; the folder's removal
// ends it with 2.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/cli_job.h"

namespace {

using namespace std::chrono_literals;

const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";

// Three pages, the same ones in every version, so that each round leaves
// the flash exactly as a first job on a blank board would.
std::vector<HexRec> Version(std::uint8_t seed) {
  return {{0x0000, Pattern(16, seed)},
          {0x0010, Pattern(16, static_cast<std::uint8_t>(seed + 1))},
          {0x0200, Pattern(16, static_cast<std::uint8_t>(seed + 2))},
          {0x0400, Pattern(16, static_cast<std::uint8_t>(seed + 3))}};
}

std::vector<std::string> WatchArguments(const std::vector<const Board*>& boards,
                                        const std::string& hex,
                                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {kCli,     "write",      hex,
                                   "--part", "TOLM3107",   "--baud",
                                   "9600",   "--settings", boards.front()->Dir() + "/run",
                                   "--watch"};
  for (const Board* board : boards) {
    args.push_back("--port");
    args.push_back(board->Link());
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The board writes its flash dump when the host closes the port, a moment
// after the round's line.
bool WaitForFlash(const Board& board, const std::vector<HexRec>& image) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (board.Dump() != FlashAfter(image)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Writes the new version as a slow build does: the records in pieces, then
// a pause well past the still time, then the end record.
void WriteSlowly(const std::string& path, const std::vector<HexRec>& image) {
  const std::string body = HexText(image, false);
  const std::string whole = HexText(image, true);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::size_t piece = body.size() / 3 + 1;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    out << body.substr(at, piece) << std::flush;
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(800ms);
  out << whole.substr(body.size()) << std::flush;
}

// Writes it beside the file and renames it over, as linkers and editors do.
void ReplaceByRename(const std::string& path, const std::vector<HexRec>& image) {
  WriteFile(path + ".tmp", HexText(image));
  std::filesystem::rename(path + ".tmp", path);
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(CliWatch, FlashesEachWholeRebuildAndNeverAHalfWrittenOne) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "app.hex", Version(1));
  Program cli(WatchArguments({&board}, hex));
  ASSERT_TRUE(cli.Started());

  ASSERT_TRUE(cli.WaitForOutput("waiting for app.hex to be rebuilt", 60s)) << cli.Output();
  EXPECT_TRUE(WaitForFlash(board, Version(1)));

  WriteSlowly(hex, Version(20));
  ASSERT_TRUE(cli.WaitForOutput("round 2: ", 60s)) << cli.Output();
  EXPECT_TRUE(WaitForFlash(board, Version(20)));

  ReplaceByRename(hex, Version(40));
  ASSERT_TRUE(cli.WaitForOutput("round 3: ", 60s)) << cli.Output();
  EXPECT_TRUE(WaitForFlash(board, Version(40)));
  // Nothing more comes of the two rebuilds.
  std::this_thread::sleep_for(500ms);
  cli.Signal(SIGINT);
  const Program::Result run = cli.Finish(30s);
  board.Stop();

  EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
  // The version without its end record was read and passed over.
  EXPECT_EQ(Count(run.out, "app.hex changed but is not whole yet, not written: "), 1) << run.out;
  EXPECT_EQ(Count(run.out, "app.hex changed: reset the board into its boot loader\n"), 2)
      << run.out;
  EXPECT_EQ(Count(run.out, "\nround "), 3) << run.out;
  // Every page differs from one version to the next, so the later rounds
  // with only the changed pages write all three again.
  const std::regex round(R"(round ([123]): 3 pages written in \d+\.\d s, ok)");
  EXPECT_EQ(std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), round),
                          std::sregex_iterator()),
            3)
      << run.out;
  EXPECT_TRUE(HasLinesInOrder(run.out, {"watch ended: 3 rounds done, 0 failed"})) << run.out;
  EXPECT_EQ(board.Dump(), FlashAfter(Version(40)));
}

TEST(CliWatch, AFailedRoundDoesNotEndTheWatchAndJsonTellsEachRound) {
  // The board refuses the first write packet: the first round fails.
  Board board({"--refuse", "W:1"});
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "app.hex", Version(1));
  Program cli(WatchArguments({&board}, hex, {"--json"}));
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitForOutput("\"event\":\"watching\"", 60s)) << cli.Output();
  ReplaceByRename(hex, Version(20));
  ASSERT_TRUE(cli.WaitForOutput("\"round\":2", 60s)) << cli.Output();
  EXPECT_TRUE(WaitForFlash(board, Version(20)));
  cli.Signal(SIGINT);
  const Program::Result run = cli.Finish(30s);
  board.Stop();

  EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
  std::vector<nlohmann::json> rounds;
  nlohmann::json last;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    last = nlohmann::json::parse(line);  // every line is one JSON object
    if (last["event"] == "round") rounds.push_back(last);
  }
  ASSERT_EQ(rounds.size(), 2u) << run.out;
  EXPECT_EQ(rounds[0]["round"], 1);
  EXPECT_EQ(rounds[0]["status"], 7);
  EXPECT_EQ(rounds[0]["ok"], false);
  EXPECT_FALSE(rounds[0].contains("pages_written"));
  EXPECT_EQ(rounds[1]["round"], 2);
  EXPECT_EQ(rounds[1]["status"], 0);
  EXPECT_EQ(rounds[1]["ok"], true);
  // Only changed pages from the second round on: every page differs from
  // what the failed round left.
  EXPECT_EQ(rounds[1]["pages_written"], 3);
  EXPECT_EQ(last["event"], "result");
  EXPECT_EQ(last["status"], 130);
  EXPECT_EQ(last["rounds"], 2);
  EXPECT_EQ(last["failed"], 1);
}

// A clean build removes the file's folder, file and all: the watch can no
// longer be kept, and ends at once with the status of a file that can not
// be opened.
TEST(CliWatch, EndsWhenTheFilesFolderIsRemoved) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string folder = board.Dir() + "/out";
  std::filesystem::create_directory(folder);
  const std::string hex = folder + "/app.hex";
  WriteFile(hex, HexText(Version(1)));
  Program cli(WatchArguments({&board}, hex));
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitForOutput("waiting for app.hex to be rebuilt", 60s)) << cli.Output();
  std::filesystem::remove_all(folder);
  const Program::Result run = cli.Finish(30s);
  board.Stop();

  EXPECT_FALSE(run.timedOut) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_NE(run.err.find("can no longer watch " + hex), std::string::npos) << run.err;
  EXPECT_EQ(Count(run.out, "\nround "), 1) << run.out;
}

TEST(CliWatch, SeveralBoardsAreWatchedTogether) {
  Board first;
  Board second;
  ASSERT_TRUE(first.Started() && second.Started());
  const std::string hex = WriteHex(first, "app.hex", Version(1));
  Program cli(WatchArguments({&first, &second}, hex));
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.WaitForOutput("waiting for app.hex to be rebuilt", 60s)) << cli.Output();
  // Only the page at 0x200 differs.
  std::vector<HexRec> next = Version(1);
  next[2].data[0] ^= 0xFF;
  ReplaceByRename(hex, next);
  ASSERT_TRUE(cli.WaitForOutput("round 2: ", 60s)) << cli.Output();
  cli.Signal(SIGINT);
  const Program::Result run = cli.Finish(30s);
  first.Stop();
  second.Stop();

  EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
  EXPECT_NE(run.out.find("round 1: 6 pages written on 2 boards in "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("round 2: 2 pages written on 2 boards in "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("watch ended: 2 rounds done, 0 failed"), std::string::npos) << run.out;
  EXPECT_EQ(first.Dump(), FlashAfter(next));
  EXPECT_EQ(second.Dump(), FlashAfter(next));
}

}  // namespace

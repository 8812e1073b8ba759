// A standing guard over the rule the tool stands on: exit status 0 only when
// every board holds exactly the file. Randomized jobs of the real
// pelwick-cli against real pelwick-devsim boards on pseudo-terminals, with
// random files, flags and faults, for a budget of wall-clock time.
//
// PELWICK_GUARD_SEED=N   the seed of the runs' seeds (default: the time)
// PELWICK_GUARD_RUN=N    repeat only the run with this seed
// PELWICK_GUARD_SECONDS  the budget (default 110)
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "e2e/cli_job.h"
#include "guard/guard_run.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";
const std::string kDevsim = PELWICK_BIN_DIR "/pelwick-devsim";
constexpr std::uint64_t kDefaultBudgetSeconds = 110;
// A first differing byte that the board's dump has moments after the job,
// while the board takes in what was last sent, is waited out this long.
constexpr auto kDumpSettle = std::chrono::seconds(2);
constexpr auto kDumpQuiet = std::chrono::milliseconds(100);

std::optional<std::uint64_t> EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (*end != '\0') return std::nullopt;
  return value;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) {
    const bool quote = word.empty() || word.find_first_of(" \t\\\"'!#") != std::string::npos;
    line += (line.empty() ? "" : " ") + (quote ? "'" + word + "'" : word);
  }
  return line;
}

constexpr std::size_t kPageSize = 512;
constexpr std::size_t kFlashSize = 0x20000;

std::size_t PageOf(std::size_t offset) {
  return offset % kFlashSize / kPageSize;
}

bool TouchesPage(const std::vector<HexRec>& records, std::size_t offset) {
  for (const auto& record : records) {
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      if (PageOf(record.address + i) == PageOf(offset)) return true;
    }
  }
  return false;
}

// What a board's flash must hold after a job of `records` that succeeded:
// the pages the file touches hold the file, 0xFF where it has no byte; a
// job erases no other page, so those hold what they held before.
std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& before,
                                   const std::vector<HexRec>& records) {
  const std::vector<std::uint8_t> file = FlashAfter(records);
  std::vector<std::uint8_t> expected = before;
  expected.resize(kFlashSize, 0xFF);
  for (const auto& record : records) {
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      const auto page = static_cast<std::ptrdiff_t>(PageOf(record.address + i) * kPageSize);
      std::copy_n(file.begin() + page, kPageSize, expected.begin() + page);
    }
  }
  return expected;
}

// Where the board's flash first differs from `expected`, or nothing.
std::optional<std::size_t> FirstDifference(const std::vector<std::uint8_t>& dump,
                                           const std::vector<std::uint8_t>& expected) {
  if (dump.size() != expected.size()) return 0;
  for (std::size_t i = 0; i < dump.size(); ++i) {
    if (dump[i] != expected[i]) return i;
  }
  return std::nullopt;
}

// What one run came to; `problem` is empty when the rule held.
struct Outcome {
  int exitCode = 0;
  std::string problem;
};

// The boards, files and programs of one run, and what they did.
class GuardJob {
 public:
  explicit GuardJob(const GuardRun& run) : run_(run) {
    for (const auto& board : run.boards) boards_.push_back(std::make_unique<Board>(board.options));
  }

  Outcome Run() {
    for (const auto& board : boards_) {
      if (!board->Started()) return {-1, "a simulated board did not start"};
    }
    if (!run_.earlier.empty()) {
      const Outcome first = Flash("earlier.hex", run_.earlier, {}, false);
      if (!first.problem.empty()) return {first.exitCode, "the earlier job: " + first.problem};
    }
    return Flash("job.hex", run_.records, run_.flags, true);
  }

  // The commands of the run, for a person to run them again.
  std::string Commands() const {
    std::string text;
    for (std::size_t i = 0; i < boards_.size(); ++i) {
      std::vector<std::string> devsim = {kDevsim, "--link", boards_[i]->Link(), "--dump",
                                         boards_[i]->DumpPath()};
      devsim.insert(devsim.end(), run_.boards[i].options.begin(), run_.boards[i].options.end());
      text += "  board " + std::to_string(i) + ": " + Joined(devsim) + "\n";
    }
    for (const auto& command : commands_) text += "  " + command + "\n";
    if (run_.kill) {
      text += "  board " + std::to_string(run_.kill->board) + " killed " +
              std::to_string(run_.kill->afterMs) + " ms into the job\n";
    }
    return text;
  }

  // The end of the last job's output and each board's packets.
  std::string Evidence() const {
    std::string text = "  output: " + Tail(output_, 1500) + "\n";
    for (std::size_t i = 0; i < boards_.size(); ++i) {
      text += "  board " + std::to_string(i) +
              " packets: " + Tail(PacketSummary(boards_[i]->Log()), 600) + "\n";
    }
    return text;
  }

 private:
  static std::string Tail(const std::string& text, std::size_t most) {
    return text.size() <= most ? text : "..." + text.substr(text.size() - most);
  }

  std::vector<std::string> Arguments(const std::string& hex,
                                     const std::vector<std::string>& flags) const {
    std::vector<std::string> args = {kCli,      "write",      hex,
                                     "--part",  "TOLM3107",   "--baud",
                                     run_.baud, "--settings", boards_.front()->Dir() + "/run"};
    for (const auto& board : boards_) args.insert(args.end(), {"--port", board->Link()});
    args.insert(args.end(), flags.begin(), flags.end());
    return args;
  }

  // Each board's flash as its dump shows it. After a job, a board may still
  // be taking in the last bytes sent: then the dump is read until it stays
  // the same for a moment.
  std::vector<std::vector<std::uint8_t>> Dumps(bool afterAJob) const {
    std::vector<std::vector<std::uint8_t>> dumps;
    for (const auto& board : boards_) {
      std::vector<std::uint8_t> dump = board->Dump();
      const auto settled = Clock::now() + kDumpSettle;
      while (afterAJob && Clock::now() < settled) {
        std::this_thread::sleep_for(kDumpQuiet);
        std::vector<std::uint8_t> again = board->Dump();
        if (again == dump) break;
        dump = std::move(again);
      }
      dumps.push_back(std::move(dump));
    }
    return dumps;
  }

  // One job; `last` ends the boards afterwards, so their dumps are whole.
  Outcome Flash(const std::string& name, const std::vector<HexRec>& records,
                const std::vector<std::string>& flags, bool last) {
    const auto before = Dumps(!commands_.empty());
    const std::string hex = boards_.front()->Dir() + "/" + name;
    WriteFile(hex, GuardHexText(records, run_.shape));
    const auto args = Arguments(hex, flags);
    commands_.push_back(Joined(args));
    // A board that has not answered in this long is not going to.
    Program cli(args, {"PELWICK_PROBE_TIMEOUT=10"});
    if (!cli.Started()) return {-1, "pelwick-cli did not start"};
    const auto limit = std::chrono::milliseconds(run_.limitMs);
    const auto began = Clock::now();
    if (last && run_.kill) {
      std::this_thread::sleep_for(std::chrono::milliseconds(run_.kill->afterMs));
      boards_[run_.kill->board]->Kill();
    }
    const Program::Result result = cli.Finish(
        std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Clock::now() - began)));
    output_ = result.out + result.err;
    if (last) {
      for (const auto& board : boards_) board->Stop();
    }
    if (result.timedOut) {
      return {-1, "hung: pelwick-cli had not ended after " + std::to_string(run_.limitMs) + " ms"};
    }
    if (result.exitCode < 0) return {-1, "pelwick-cli ended by a signal"};
    if (result.exitCode == 64) return {64, "usage error: the guard asked for something wrong"};
    if (result.exitCode != 0) return {result.exitCode, ""};
    for (std::size_t i = 0; i < boards_.size(); ++i) {
      const std::vector<std::uint8_t> expected = Expected(before[i], records);
      std::optional<std::size_t> differs = FirstDifference(boards_[i]->Dump(), expected);
      const auto settled = Clock::now() + kDumpSettle;
      while (differs && !last && Clock::now() < settled) {
        std::this_thread::sleep_for(kDumpQuiet);
        differs = FirstDifference(boards_[i]->Dump(), expected);
      }
      if (differs) {
        std::ostringstream problem;
        problem << "wrong success: exit 0, but board " << i << "'s flash differs from " << name
                << " first at 0x" << std::hex << *differs
                << (TouchesPage(records, *differs) ? "" : ", in a page the file does not touch");
        return {0, problem.str()};
      }
    }
    return {0, ""};
  }

  const GuardRun& run_;
  std::vector<std::unique_ptr<Board>> boards_;
  std::vector<std::string> commands_;
  std::string output_;
};

}  // namespace

TEST(FlashGuard, ExitZeroAlwaysMeansTheBoardsHoldTheFile) {
  const std::uint64_t budget = EnvNumber("PELWICK_GUARD_SECONDS").value_or(kDefaultBudgetSeconds);
  const std::optional<std::uint64_t> onlyRun = EnvNumber("PELWICK_GUARD_RUN");
  const std::uint64_t seed = EnvNumber("PELWICK_GUARD_SEED")
                                 .value_or(static_cast<std::uint64_t>(
                                     std::chrono::system_clock::now().time_since_epoch().count()));
  std::cout << "guard: seed " << seed << " (PELWICK_GUARD_SEED=" << seed
            << " runs the same jobs again), " << budget << " s" << std::endl;
  std::mt19937_64 seeds(seed);

  const auto deadline = Clock::now() + std::chrono::seconds(budget);
  int runs = 0;
  int failures = 0;
  std::map<int, int> exitCodes;
  while (Clock::now() < deadline) {
    const std::uint64_t runSeed = onlyRun.value_or(seeds());
    const GuardRun run = MakeGuardRun(runSeed);
    GuardJob job(run);
    const Outcome outcome = job.Run();
    ++runs;
    ++exitCodes[outcome.exitCode];
    if (!outcome.problem.empty()) {
      ++failures;
      ADD_FAILURE() << "run " << runs << " (PELWICK_GUARD_RUN=" << runSeed << " repeats it; seed "
                    << seed << "): " << outcome.problem << "\n"
                    << job.Commands() << job.Evidence();
    }
  }
  std::ostringstream codes;
  for (const auto& [code, count] : exitCodes) codes << " " << code << ":" << count;
  std::cout << "guard: " << runs << " runs in " << budget << " s, " << failures
            << " broke the rule; exit statuses (status:runs)" << codes.str() << std::endl;
  // Runs without faults succeed: a guard whose jobs all fail would watch nothing.
  if (!onlyRun && runs >= 10) {
    EXPECT_GT(exitCodes[0], 0) << "no run ended well";
  }
  if (failures > 0) std::cout << "guard: seed " << seed << std::endl;
}

// Prints what flashing several boards at once costs: pelwick-cli writes and
// verifies one image into 4 pelwick-devsim boards with wire-time emulation
// at 115200 baud, in one run, against the same job on one board alone
// (runs alternate, the median of each is shown); then the CPU time
// pelwick-cli takes per board while the boards do not answer (the workers
// waiting for their boot loaders) and while they are flashed. The machine's
// load average is printed with the figures: other work on it slows the
// runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_programs.h"

namespace {

using namespace bench;

constexpr int kBoards = 4;
constexpr int kRounds = 3;
constexpr std::uint32_t kImage = 0x8000;  // 32 KB: a few seconds on the wire at 115200
constexpr int kIdleSeconds = 5;

struct RunFigures {
  int status = -1;
  double seconds = 0;     // the whole pelwick-cli run
  double cpuSeconds = 0;  // pelwick-cli's user and system time
  double jobSeconds = 0;  // the slowest board: its first packet in to its last answer out
};

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One pelwick-cli write onto `count` fresh boards started with `options`.
RunFigures Run(const std::string& dir, int count, const std::string& hex,
               const std::vector<std::string>& options, const std::vector<std::string>& env) {
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::string> args = {kCliProgram, "write",  hex,          "--part",     "TOLM3107",
                                   "--baud",    "115200", "--settings", dir + "/run", "-q"};
  for (int i = 0; i < count; ++i) {
    boards.push_back(std::make_unique<Board>(options));
    if (!boards.back()->Started()) {
      std::cerr << "pelwick-devsim did not start\n";
      return {};
    }
    args.push_back("--port");
    args.push_back(boards.back()->Link());
  }
  RunFigures figures;
  const auto start = Clock::now();
  const pid_t pid = Spawn(args, dir + "/cli.out", env);
  figures.status = pid > 0 ? Wait(pid, 600s, &figures.cpuSeconds) : -1;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& board : boards) {
    board->Stop();
    const auto packets = board->Log();
    if (packets.empty()) continue;
    figures.jobSeconds = std::max(
        figures.jobSeconds, static_cast<double>(packets.back().outUs - packets.front().inUs) / 1e6);
  }
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Parallel(const std::string& dir) {
  const std::string hex = dir + "/image.hex";
  std::ofstream(hex) << ImageHexText(16, kImage);
  const std::vector<std::string> wire = {"--baud", "115200"};
  std::vector<double> alone, together, aloneJob, togetherJob, togetherCpu;
  std::printf("%u KB with verify at 115200 baud (emulated wire), load average before: %s\n",
              kImage / 1024, LoadAverage().c_str());
  std::printf("%6s %7s %9s %9s %9s\n", "round", "boards", "run s", "job s", "cpu s");
  for (int round = 1; round <= kRounds; ++round) {
    for (const int count : {1, kBoards}) {
      const RunFigures f = Run(dir, count, hex, wire, {});
      if (f.status != 0) {
        std::cerr << "pelwick-cli ended with " << f.status << "\n";
        return 1;
      }
      std::printf("%6d %7d %9.3f %9.3f %9.3f\n", round, count, f.seconds, f.jobSeconds,
                  f.cpuSeconds);
      std::fflush(stdout);
      (count == 1 ? alone : together).push_back(f.seconds);
      (count == 1 ? aloneJob : togetherJob).push_back(f.jobSeconds);
      if (count != 1) togetherCpu.push_back(f.cpuSeconds / f.seconds / kBoards);
    }
  }
  std::printf(
      "median run: 1 board %.3f s, %d boards %.3f s: %.3fx (target at most 1.15x)\n"
      "median slowest job on the wire: 1 board %.3f s, %d boards %.3f s: %.3fx\n"
      "cpu while flashing: %.1f%% of a core per board\n",
      Median(alone), kBoards, Median(together), Median(together) / Median(alone), Median(aloneJob),
      kBoards, Median(togetherJob), Median(togetherJob) / Median(aloneJob),
      100.0 * Median(togetherCpu));
  return 0;
}

// Boards that never answer: every worker probes until its time limit.
int Idle(const std::string& dir) {
  const std::string hex = dir + "/image.hex";
  const RunFigures f = Run(dir, kBoards, hex, {"--asleep"},
                           {"PELWICK_PROBE_TIMEOUT=" + std::to_string(kIdleSeconds)});
  if (f.status != 4) {
    std::cerr << "pelwick-cli ended with " << f.status << " (4 expected)\n";
    return 1;
  }
  std::printf("cpu while %d boards do not answer: %.3f s in %.1f s = %.2f%% of a core per board\n",
              kBoards, f.cpuSeconds, f.seconds, 100.0 * f.cpuSeconds / f.seconds / kBoards);
  std::printf("load average after: %s (2 cores, shared with other work)\n", LoadAverage().c_str());
  return 0;
}

}  // namespace

int main() {
  const TempDir scratch;
  const std::string& dir = scratch.Path();
  const int result = Parallel(dir) | Idle(dir);
  return result;
}

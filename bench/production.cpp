// Prints what the production records cost: pelwick-cli writes and verifies
// one image into 1, 2, 4 and 8 pelwick-devsim boards (wire time emulated at
// 115200 baud) at once, each board with a serial number from one counter
// file and a line in one job log, against one board's time (the median of
// a few rounds each); then the time one log line and one serial number
// take on their own.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_programs.h"
#include "production/job_log.h"
#include "production/line_append.h"
#include "production/serial_counter.h"

namespace {

using namespace bench;

constexpr int kRounds = 3;
constexpr std::uint32_t kImage = 0x4000;  // 16 KB: about 1.5 s on the wire at 115200
constexpr int kAppends = 200;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One write onto `count` fresh boards with a serial number and a log line
// each; its time in seconds, or a negative number when it failed.
double Run(const std::string& dir, int count, const std::string& hex) {
  std::vector<std::unique_ptr<Board>> boards;
  const std::string log = dir + "/jobs.log";
  std::vector<std::string> args = {kCliProgram,
                                   "write",
                                   hex,
                                   "--part",
                                   "TOLM3107",
                                   "--baud",
                                   "115200",
                                   "--settings",
                                   dir + "/run",
                                   "-q",
                                   "--log",
                                   log,
                                   "--serial",
                                   "0x9F000",
                                   "--serial-counter",
                                   dir + "/serial.txt",
                                   "--serial-start",
                                   "1"};
  for (int i = 0; i < count; ++i) {
    boards.push_back(std::make_unique<Board>(std::vector<std::string>{"--baud", "115200"}));
    if (!boards.back()->Started()) return -1;
    args.push_back("--port");
    args.push_back(boards.back()->Link());
  }
  const auto start = Clock::now();
  const pid_t pid = Spawn(args, dir + "/cli.out");
  const int status = pid > 0 ? Wait(pid, 600s, nullptr) : -1;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& board : boards) board->Stop();
  return status == 0 ? seconds : -1;
}

int Boards(const std::string& dir) {
  const std::string hex = dir + "/image.hex";
  std::ofstream(hex) << ImageHexText(16, kImage);
  std::printf("%u KB with verify at 115200 baud (emulated wire), log and serial number on\n",
              kImage / 1024);
  std::printf("%7s %9s %9s\n", "boards", "median s", "x 1 board");
  double one = 0;
  for (const int count : {1, 2, 4, 8}) {
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
      const double seconds = Run(dir, count, hex);
      if (seconds < 0) {
        std::cerr << "pelwick-cli failed on " << count << " boards:\n"
                  << std::ifstream(dir + "/cli.out").rdbuf();
        return 1;
      }
      times.push_back(seconds);
    }
    const double median = Median(times);
    if (count == 1) one = median;
    std::printf("%7d %9.3f %9.3f\n", count, median, median / one);
    std::fflush(stdout);
  }
  std::printf("(target: 8 boards at most 1.2x one board's time)\n");
  return 0;
}

// The records on their own: a log line appended and flushed to the disk,
// and a number taken from the counter.
int RecordCosts(const std::string& dir) {
  JobLogEntry entry;
  entry.time = std::chrono::system_clock::now();
  entry.host = "station";
  entry.port = "/dev/ttyUSB0";
  entry.filePath = dir + "/image.hex";
  entry.fileSha256 = std::string(64, 'a');
  const std::string line = JobLogLine(entry);
  const std::string log = dir + "/costs.log";
  auto start = Clock::now();
  for (int i = 0; i < kAppends; ++i) {
    if (!AppendWholeLine(log, line).empty()) return 1;
  }
  const double appendMs =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kAppends;
  start = Clock::now();
  for (int i = 0; i < kAppends; ++i) {
    if (!TakeSerialNumber(dir + "/costs.txt", 1, UINT32_MAX).Ok()) return 1;
  }
  const double takeMs =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kAppends;
  std::printf("a log line: %.3f ms (target at most 5 ms a board); a serial number: %.3f ms\n",
              appendMs, takeMs);
  return 0;
}

}  // namespace

int main() {
  const TempDir scratch;
  return Boards(scratch.Path()) | RecordCosts(scratch.Path());
}

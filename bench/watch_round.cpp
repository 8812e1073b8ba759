// Prints what `pelwick-cli write --watch` costs against pelwick-devsim:
// - idle: the context switches (wake-ups) and CPU time of every thread of
//   pelwick-cli over 10 s while it waits for the file to be rebuilt;
// - latency: for several rebuilds (the new version renamed over the file at
//   T), the time from the moment the file is whole (T + the 200 ms it must
//   stay unchanged) to the "changed" line, to the board's answer (its boot
//   loader is waiting, as after a reset) and to the answer to the job's
//   first packet; and from the board's answer to that packet's answer.
// The board answers only once the worker has probed it: the first probe
// byte goes as the port opens.
// The machine's load average is printed with the figures.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_programs.h"
#include "engine/rebuilt_file.h"

namespace {

using namespace bench;

constexpr int kRebuilds = 5;
constexpr int kIdleSeconds = 10;
constexpr std::uint32_t kImage = 0x2000;  // 8 KB: 16 pages

// pelwick-cli with its standard output on a pipe, each line stamped with
// the moment it was read.
class Watcher {
 public:
  explicit Watcher(std::vector<std::string> args) {
    int ends[2];
    if (pipe(ends) != 0) return;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    fd_ = ends[0];
  }
  ~Watcher() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  pid_t Pid() const { return pid_; }

  // The next line that holds `text`, and when it was read; nullopt after
  // `limit`.
  std::optional<Clock::time_point> WaitFor(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line.find(text) != std::string::npos) return stamp_;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      stamp_ = Clock::now();
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
  Clock::time_point stamp_;
};

// Wake-ups (voluntary and involuntary context switches) and CPU ticks of
// every thread of `pid`.
struct Activity {
  long switches = 0;
  long ticks = 0;
};
Activity ActivityOf(pid_t pid) {
  Activity total;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total.switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    total.ticks += utime + stime;
  }
  return total;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void PrintRow(const char* name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("  %-34s median %7.1f ms   max %7.1f ms\n", name, values[values.size() / 2],
              values.back());
}

}  // namespace

int main() {
  const TempDir dir;
  Board board;
  if (!board.Started()) {
    std::cerr << "pelwick-devsim did not start\n";
    return 1;
  }
  const std::string hex = dir.File("app.hex");
  std::ofstream(hex) << ImageHexText(16, kImage);
  Watcher cli({kCliProgram, "write", hex, "--part", "TOLM3107", "--baud", "115200", "--settings",
               dir.File("run"), "--port", board.Link(), "--watch", "--json", "-v"});
  if (cli.Pid() < 0 || !cli.WaitFor("\"event\":\"watching\"", 60s)) {
    std::cerr << "the first round did not end\n";
    return 1;
  }
  std::printf("load average: %s\n", LoadAverage().c_str());

  std::this_thread::sleep_for(1s);
  const Activity before = ActivityOf(cli.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  const Activity after = ActivityOf(cli.Pid());
  const long hz = sysconf(_SC_CLK_TCK);
  std::printf("idle watch over %d s: %ld wake-ups (%.2f a second), %.3f s CPU\n", kIdleSeconds,
              after.switches - before.switches,
              static_cast<double>(after.switches - before.switches) / kIdleSeconds,
              static_cast<double>(after.ticks - before.ticks) / static_cast<double>(hz));

  std::vector<double> toChanged;
  std::vector<double> toAnswer;
  std::vector<double> toJob;
  std::vector<double> answerToJob;
  for (int round = 0; round < kRebuilds; ++round) {
    {
      std::ofstream(hex + ".tmp") << ImageHexText(16, kImage, {static_cast<std::uint32_t>(round)});
    }
    std::filesystem::rename(hex + ".tmp", hex);
    const Clock::time_point whole = Clock::now() + kRebuiltFileStillTime;
    const auto changed = cli.WaitFor("\"event\":\"changed\"", 30s);
    const auto answered = cli.WaitFor("\"event\":\"board\"", 30s);
    const auto job = cli.WaitFor("\"event\":\"packet\"", 30s);
    if (!changed || !answered || !job || !cli.WaitFor("\"event\":\"watching\"", 60s)) {
      std::cerr << "round " << round + 2 << " did not run\n";
      return 1;
    }
    toChanged.push_back(Ms(*changed - whole));
    toAnswer.push_back(Ms(*answered - whole));
    toJob.push_back(Ms(*job - whole));
    answerToJob.push_back(Ms(*job - *answered));
  }
  std::printf("%d rebuilds, from the file whole (written + %lld ms still):\n", kRebuilds,
              static_cast<long long>(kRebuiltFileStillTime.count()));
  PrintRow("to the \"changed\" line", toChanged);
  PrintRow("to the board's answer", toAnswer);
  PrintRow("to the job's first packet answered", toJob);
  std::printf("from the board's answer (its ID string):\n");
  PrintRow("to the job's first packet answered", answerToJob);
  kill(cli.Pid(), SIGINT);
  return 0;
}

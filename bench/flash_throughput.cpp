// Prints how close pelwick-cli comes to the wire: one row per job, each
// flashing and verifying a 126 KB image against pelwick-devsim with
// wire-time emulation, for record sizes, adapter latencies, packed writes
// and baud rates: the job's time against the wire-time bound of the
// packets it sent, the payload as a share of the line rate, the speed-up of
// packing, the host's turnaround and the CPU time pelwick-cli used. Then
// the edit-build-flash loop: a build that differs in two pages flashed with
// --only-changed against a full job of it. Then the wake-ups per second of
// an idle worker after a job.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_programs.h"
#include "engine/serial_thread.h"

namespace {

using namespace bench;

struct Job {
  std::uint32_t baud = 115200;
  std::uint32_t recordBytes = 16;
  std::uint32_t latencyUs = 0;
  bool pack = false;
};

struct Figures {
  std::size_t packets = 0;
  std::size_t resent = 0;   // packets whose answer came too late and were sent again
  double boundSeconds = 0;  // every packet and its answer back to back on the line
  double jobSeconds = 0;    // the first packet's first byte to the last answer
  double payloadShare = 0;  // data bytes written, as a share of what the line carries in the job
  double turnaroundUs = 0;  // median, the board's answer to the host's next packet
  double boardLateUs = 0;   // median, the board's answer past its wire time and latency
  double stolenShare = 0;   // of the machine's processor time in the run, what its host took
  double cpuSeconds = 0;    // pelwick-cli's user and system time
  double runSeconds = 0;    // the whole pelwick-cli run
};

// The machine's processor time since boot, in ticks: all of it, and what
// the host running this virtual machine took from it ("steal"). A host
// that takes the processors away in the middle of a job stretches its
// turnarounds, whatever the program does.
struct ProcessorTicks {
  long long total = 0;
  long long stolen = 0;
};

ProcessorTicks ReadProcessorTicks() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  stat >> cpu;
  ProcessorTicks ticks;
  // user nice system idle iowait irq softirq steal
  for (int field = 0; field < 8; ++field) {
    long long value = 0;
    stat >> value;
    ticks.total += value;
    if (field == 7) ticks.stolen = value;
  }
  return ticks;
}

// Flashes `hex` with verify; gives the exit status.
int RunCli(const std::string& dir, const Board& board, const std::string& hex, const Job& job,
           Figures& figures) {
  // Packing and retries have no option of the settings-file command line:
  // they are keys of the settings file. On a busy machine an answer now and
  // then comes after its time-out; the resend is counted in the table.
  std::ofstream(dir + "/bench.ini")
      << "[Flash]\nPack=" << (job.pack ? "Yes" : "No") << "\nRetries=2\n";
  const auto start = Clock::now();
  const pid_t pid = Spawn({kCliProgram, dir + "/bench", "af=" + hex, "aa=y", "ap=TOLM3107",
                           "cp=" + board.Link(), "cb=" + std::to_string(job.baud), "fv=y", "rr=n"},
                          dir + "/cli.out");
  const int status = pid > 0 ? Wait(pid, 600s, &figures.cpuSeconds) : -1;
  figures.runSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  // "Resent N packet(s) left unanswered."
  std::ifstream out(dir + "/cli.out");
  std::string line;
  while (std::getline(out, line)) {
    if (line.rfind("Resent ", 0) == 0) {
      figures.resent = std::strtoul(line.c_str() + 7, nullptr, 10);
    }
  }
  return status;
}

// Runs one job; false (with the reason on stderr) when it did not succeed.
bool RunJob(const std::string& dir, const Job& job, Figures& figures) {
  const std::string hex = dir + "/image" + std::to_string(job.recordBytes) + ".hex";
  if (!std::filesystem::exists(hex)) {
    std::ofstream(hex) << ImageHexText(job.recordBytes);
  }
  Board board({"--baud", std::to_string(job.baud), "--latency-us", std::to_string(job.latencyUs)});
  if (!board.Started()) {
    std::cerr << "pelwick-devsim did not start\n";
    return false;
  }
  const ProcessorTicks before = ReadProcessorTicks();
  const int status = RunCli(dir, board, hex, job, figures);
  const ProcessorTicks after = ReadProcessorTicks();
  if (after.total > before.total) {
    figures.stolenShare = static_cast<double>(after.stolen - before.stolen) /
                          static_cast<double>(after.total - before.total);
  }
  board.Stop();
  const auto packets = board.Log();
  if (status != 0 || packets.size() < 2) {
    std::cerr << "pelwick-cli ended with " << status << "\n";
    return false;
  }
  const double baud = job.baud;
  std::size_t payload = 0;
  std::vector<long long> turnaround;
  std::vector<double> boardLate;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const double wireSeconds =
        (9.0 + static_cast<double>(packets[i].DataBytes()) + 1.0) * 10.0 / baud;
    figures.boundSeconds += wireSeconds;
    boardLate.push_back(static_cast<double>(packets[i].outUs - packets[i].inUs) -
                        wireSeconds * 1e6 - job.latencyUs);
    if (packets[i].command == 'W') {
      payload += packets[i].DataBytes();
    }
    if (i > 0) {
      turnaround.push_back(packets[i].inUs - packets[i - 1].outUs);
    }
  }
  std::sort(turnaround.begin(), turnaround.end());
  std::sort(boardLate.begin(), boardLate.end());
  figures.packets = packets.size();
  figures.jobSeconds = static_cast<double>(packets.back().outUs - packets.front().inUs) / 1e6;
  figures.payloadShare = static_cast<double>(payload) * 10.0 / baud / figures.jobSeconds;
  figures.turnaroundUs = static_cast<double>(turnaround[turnaround.size() / 2]);
  figures.boardLateUs = boardLate[boardLate.size() / 2];
  return true;
}

// Runs `job` `runs` times; the run with the median job time, and the
// smallest and largest ratio of all. False when a run failed.
bool RunMedianJob(const std::string& dir, const Job& job, int runs, Figures& median,
                  double& lowestRatio, double& highestRatio) {
  std::vector<Figures> all;
  for (int run = 0; run < runs; ++run) {
    Figures f;
    if (!RunJob(dir, job, f)) return false;
    all.push_back(f);
  }
  std::sort(all.begin(), all.end(),
            [](const Figures& a, const Figures& b) { return a.jobSeconds < b.jobSeconds; });
  median = all[all.size() / 2];
  lowestRatio = all.front().jobSeconds / all.front().boundSeconds;
  highestRatio = all.back().jobSeconds / all.back().boundSeconds;
  return true;
}

int PrintTable(const std::string& dir, int runs) {
  std::vector<Job> jobs;
  for (const std::uint32_t recordBytes : {16u, 32u}) {
    for (const std::uint32_t latencyUs : {0u, 1000u}) {
      for (const bool pack : {false, true}) {
        jobs.push_back({115200, recordBytes, latencyUs, pack});
      }
    }
  }
  jobs.push_back({921600, 16, 0, false});
  jobs.push_back({921600, 16, 0, true});

  std::printf(
      "126 KB with verify against pelwick-devsim (emulated wire and adapter latency), each job\n"
      "run %d times: the figures of the run with the median job time, and the range of ratios\n",
      runs);
  std::printf("%7s %6s %8s %6s %7s %6s %8s %8s %6s %13s %8s %8s %10s %10s %8s %7s %7s\n", "baud",
              "record", "latency", "packed", "packets", "resent", "bound s", "job s", "ratio",
              "ratio range", "payload", "speed-up", "turnaround", "board late", "cpu s", "cpu %",
              "stolen");
  int failures = 0;
  double unpackedSeconds = 0;
  for (const Job& job : jobs) {
    Figures f;
    double lowest = 0;
    double highest = 0;
    if (!RunMedianJob(dir, job, runs, f, lowest, highest)) {
      ++failures;
      unpackedSeconds = 0;
      continue;
    }
    // Each packed job follows the same job without packing.
    std::string speedUp = "";
    if (!job.pack) {
      unpackedSeconds = f.jobSeconds;
    } else if (unpackedSeconds > 0) {
      char text[16];
      std::snprintf(text, sizeof text, "%.2fx", unpackedSeconds / f.jobSeconds);
      speedUp = text;
    }
    std::printf(
        "%7u %5uB %6uus %6s %7zu %6zu %8.3f %8.3f %6.3f %6.3f-%6.3f %7.1f%% %8s %8.0fus %8.0fus "
        "%8.2f %6.1f%% %6.1f%%\n",
        job.baud, job.recordBytes, job.latencyUs, job.pack ? "yes" : "no", f.packets, f.resent,
        f.boundSeconds, f.jobSeconds, f.jobSeconds / f.boundSeconds, lowest, highest,
        100.0 * f.payloadShare, speedUp.c_str(), f.turnaroundUs, f.boardLateUs, f.cpuSeconds,
        100.0 * f.cpuSeconds / f.runSeconds, 100.0 * f.stolenShare);
    std::fflush(stdout);
  }
  std::printf(
      "job s: first packet in to last answer out; bound: the packets sent and their answers back\n"
      "to back at the line rate; payload: data written as a share of the line rate over the job;\n"
      "turnaround: median from an answer to the next packet; board late: median of the board's\n"
      "answers past their wire time and latency (the simulated board's own delay, its write to\n"
      "the terminal included);\n"
      "cpu: pelwick-cli over its whole run; stolen: the share of this machine's processor time\n"
      "that the host of the virtual machine took during the run (0 on bare metal);\n"
      "resent: answers that came after their time-out, the packets sent again (Retries=2).\n");
  return failures == 0 ? 0 : 1;
}

// One flag-form write of `hex` to `board` with verify at 115200 baud; the
// packets it sent (the board's log grows by them) and its exit status.
struct FlagJob {
  int status = -1;
  std::size_t resent = 0;
  std::vector<LoggedPacket> packets;
  double runSeconds = 0;  // the whole pelwick-cli run, its start and the probe included
};

FlagJob RunWrite(const std::string& dir, const Board& board, const std::string& hex,
                 bool onlyChanged) {
  FlagJob job;
  const std::size_t before = board.Log().size();
  std::vector<std::string> args = {
      kCliProgram, "write",  hex,         "--port", board.Link(), "--part",        "TOLM3107",
      "--baud",    "115200", "--retries", "2",      "--settings", dir + "/unsaved"};
  if (onlyChanged) args.push_back("--only-changed");
  const auto start = Clock::now();
  const pid_t pid = Spawn(args, dir + "/cli.out");
  job.status = pid > 0 ? Wait(pid, 600s) : -1;
  job.runSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The closing line counts resent packets: ", N packet(s) resent".
  std::ifstream out(dir + "/cli.out");
  std::string line;
  while (std::getline(out, line)) {
    const std::size_t at = line.find(" resent");
    if (at == std::string::npos) continue;
    const std::size_t comma = line.rfind(", ", at);
    if (comma != std::string::npos)
      job.resent = std::strtoul(line.c_str() + comma + 2, nullptr, 10);
  }
  // The board logs a packet once it has answered it; the last answer is
  // out before pelwick-cli ends.
  const auto all = board.Log();
  job.packets.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())),
                     all.end());
  return job;
}

// The edit-build-flash loop: the image flashed once, then a build that
// differs in two pages flashed with --only-changed, and the same build with
// a full job, on one board with the wire time of 115200 baud emulated.
int OnlyChangedRows(const std::string& dir) {
  const std::string first = dir + "/build1.hex";
  const std::string second = dir + "/build2.hex";
  std::ofstream(first) << ImageHexText(16);
  std::ofstream(second) << ImageHexText(16, kImageBytes, {17, 200});
  Board board({"--baud", "115200"});
  if (!board.Started()) {
    std::cerr << "pelwick-devsim did not start\n";
    return 1;
  }
  const struct {
    const char* name;
    const std::string& hex;
    bool onlyChanged;
  } steps[] = {
      {"build 1, full job", first, false},
      {"build 2 (2 pages differ), --only-changed", second, true},
      {"build 2, full job", second, false},
  };
  std::printf("\nedit-build-flash: 126 KB of 16-byte records (252 pages), 115200 baud, verify\n");
  std::printf("%-42s %7s %6s %8s %8s %6s %8s %8s %8s\n", "job", "packets", "resent", "bound s",
              "job s", "ratio", "speed-up", "run s", "speed-up");
  double onlyChangedJob = 0;
  double onlyChangedRun = 0;
  int failures = 0;
  for (const auto& step : steps) {
    const FlagJob job = RunWrite(dir, board, step.hex, step.onlyChanged);
    if (job.status != 0 || job.packets.size() < 2) {
      std::cerr << step.name << ": pelwick-cli ended with " << job.status << "\n";
      ++failures;
      continue;
    }
    double bound = 0;
    for (const LoggedPacket& packet : job.packets) {
      bound += (9.0 + static_cast<double>(packet.DataBytes()) + 1.0) * 10.0 / 115200.0;
    }
    const double seconds =
        static_cast<double>(job.packets.back().outUs - job.packets.front().inUs) / 1e6;
    const auto times = [](double full, double onlyChanged) {
      if (onlyChanged <= 0) return std::string();
      char text[32];
      std::snprintf(text, sizeof text, "%.1fx", full / onlyChanged);
      return std::string(text);
    };
    std::string jobSpeedUp;
    std::string runSpeedUp;
    if (step.onlyChanged) {
      onlyChangedJob = seconds;
      onlyChangedRun = job.runSeconds;
    } else {
      jobSpeedUp = times(seconds, onlyChangedJob);
      runSpeedUp = times(job.runSeconds, onlyChangedRun);
    }
    std::printf("%-42s %7zu %6zu %8.3f %8.3f %6.3f %8s %8.3f %8s\n", step.name, job.packets.size(),
                job.resent, bound, seconds, seconds / bound, jobSpeedUp.c_str(), job.runSeconds,
                runSpeedUp.c_str());
    std::fflush(stdout);
  }
  std::printf(
      "job s: first packet in to last answer out; run s: the whole pelwick-cli run, its start\n"
      "and the wait for the board's ID included; speed-up: the full job of build 2 over its\n"
      "--only-changed job.\n");
  return failures == 0 ? 0 : 1;
}

class QuietWindow : public LoaderWindow {
 public:
  void AddStatusLine(const std::string&) override {}
  void SetProgressRange(int) override {}
  void SetProgressPos(int) override {}
  void ShowMessage(const std::string& text) override { std::cerr << text << '\n'; }
  void ReportUnattended(const std::string& text) override { std::cerr << text << '\n'; }
  void EndDialog(int) override {}
};

std::vector<std::string> Tasks() {
  std::vector<std::string> tasks;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    tasks.push_back(entry.path().filename().string());
  }
  return tasks;
}

long VoluntarySwitches(const std::string& task) {
  std::ifstream status("/proc/self/task/" + task + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::strtol(line.c_str() + 24, nullptr, 10);
    }
  }
  return -1;
}

int IdleWakeUps(const std::string& dir) {
  Board board;
  if (!board.Started()) {
    std::cerr << "pelwick-devsim did not start\n";
    return 1;
  }
  const std::string hex = dir + "/small.hex";
  std::ofstream(hex) << ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
  DownloadSettings settings;
  settings.PartDbPath = PELWICK_BIN_DIR "/kvtchip.ini";
  settings.Port = board.Link();
  settings.Baud = "115200";
  settings.Verify = "Yes";
  settings.File = hex;
  SettingsStore store(settings);
  LoaderFlags flags;
  QuietWindow window;
  const auto before = Tasks();
  SerialThread worker(flags, window, store);
  flags.RequestSession();
  worker.Resume();
  const auto deadline = Clock::now() + 30s;
  while ((flags.m_bActive != 0 || flags.m_bFlashRequest == 0) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  if (flags.m_bActive != 0) {
    std::cerr << "the idle job did not end\n";
    return 1;
  }
  std::string workerTask;
  for (const auto& task : Tasks()) {
    if (std::find(before.begin(), before.end(), task) == before.end()) {
      workerTask = task;
    }
  }
  std::this_thread::sleep_for(200ms);
  const long first = VoluntarySwitches(workerTask);
  const auto start = Clock::now();
  std::this_thread::sleep_for(2s);
  const long last = VoluntarySwitches(workerTask);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("idle worker after a job: %ld wake-ups in %.2f s = %.2f per second\n", last - first,
              seconds, static_cast<double>(last - first) / seconds);
  return 0;
}

}  // namespace

// With an argument, only that part: "table", "only-changed" or "idle". The
// table runs each job three times, or as often as a second argument says.
int main(int argc, char* argv[]) {
  const std::string only = argc > 1 ? argv[1] : "";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const TempDir scratch;
  const std::string& dir = scratch.Path();
  int result = 0;
  if (only.empty() || only == "table") result |= PrintTable(dir, runs);
  if (only.empty() || only == "only-changed") result |= OnlyChangedRows(dir);
  if (only.empty() || only == "idle") result |= IdleWakeUps(dir);
  return result;
}

// Prints how close pelwick-cli comes to the wire: (a) flashing and verifying
// a 128 KB image of 16-byte records at 115200 baud against pelwick-devsim
// with wire-time emulation, against the wire-time lower bound of the packet
// stream; (b) the host's turnaround per packet without emulation; (c) the
// wake-ups per second of an idle worker after a job.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/serial_thread.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kBaud = 115200.0;

struct Packet {
  std::size_t dataBytes = 0;
  long long tIn = 0;
  long long tOut = 0;
};

pid_t Spawn(std::vector<std::string> args, const std::string& out) {
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for `pid` at most `limit`; kills it then. Gives the exit status or -1.
int Wait(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(2ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Board {
 public:
  Board(const std::string& dir, const std::vector<std::string>& options) : dir_(dir) {
    std::vector<std::string> args = {PELWICK_BIN_DIR "/pelwick-devsim", "--link", Link(), "--log",
                                     LogPath()};
    args.insert(args.end(), options.begin(), options.end());
    std::filesystem::remove(LogPath());
    pid_ = Spawn(args, dir + "/devsim.out");
    const auto deadline = Clock::now() + 10s;
    while (pid_ > 0 && !std::filesystem::exists(Link()) && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  ~Board() { Stop(); }
  bool Started() const { return pid_ > 0 && std::filesystem::exists(Link()); }
  std::string Link() const { return dir_ + "/board"; }
  std::string LogPath() const { return dir_ + "/packets.log"; }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait(pid_, 10s);
      pid_ = -1;
    }
  }
  // Complete once the board has stopped.
  std::vector<Packet> Log() const {
    std::vector<Packet> packets;
    std::ifstream in(LogPath());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string command, address, data, answer;
      Packet packet;
      fields >> command >> address >> data >> answer >> packet.tIn >> packet.tOut;
      packet.dataBytes = data == "-" ? 0 : data.size() / 2;
      packets.push_back(packet);
    }
    return packets;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// Flashes `hex` with verify; gives the exit status and the wall time.
int RunCli(const std::string& dir, const Board& board, const std::string& hex, double& seconds) {
  const auto start = Clock::now();
  const pid_t pid = Spawn({PELWICK_BIN_DIR "/pelwick-cli", dir + "/bench", "af=" + hex, "aa=y",
                           "ap=TOLM3107", "cp=" + board.Link(), "cb=115200", "fv=y", "rr=n"},
                          dir + "/cli.out");
  const int status = pid > 0 ? Wait(pid, 300s) : -1;
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return status;
}

std::string HexImage128K() {
  std::string text;
  char line[64];
  for (std::uint32_t address = 0; address < 0x20000; address += 16) {
    if (address % 0x10000 == 0) {
      const unsigned upper = address >> 16;
      std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper,
                    (0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
      text += line;
    }
    unsigned sum = 16 + ((address >> 8) & 0xFF) + (address & 0xFF);
    std::snprintf(line, sizeof line, ":10%04X00", address & 0xFFFF);
    text += line;
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned byte = (address / 16 * 7 + i * 13) & 0xFF;
      std::snprintf(line, sizeof line, "%02X", byte);
      text += line;
      sum += byte;
    }
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\n";
}

class QuietWindow : public LoaderWindow {
 public:
  void AddStatusLine(const std::string&) override {}
  void SetProgressRange(int) override {}
  void SetProgressPos(int) override {}
  void EnableControl(int, bool) override {}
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

int PartA(const std::string& dir, const std::string& hex) {
  Board board(dir, {"--baud", "115200"});
  if (!board.Started()) {
    std::cerr << "pelwick-devsim did not start\n";
    return 1;
  }
  double seconds = 0;
  const int status = RunCli(dir, board, hex, seconds);
  board.Stop();
  const auto packets = board.Log();
  if (status != 0 || packets.empty()) {
    std::cerr << "(a) pelwick-cli ended with " << status << "\n";
    return 1;
  }
  double lowerBound = 0;
  for (const auto& packet : packets) {
    lowerBound += (9.0 + static_cast<double>(packet.dataBytes) + 1.0) * 10.0 / kBaud;
  }
  const double stream = static_cast<double>(packets.back().tOut - packets.front().tIn) / 1e6;
  std::printf("(a) 128 KB of 16-byte records, flash and verify at 115200 baud (emulated wire)\n");
  std::printf("    packets:                    %zu\n", packets.size());
  std::printf("    wire-time lower bound:      %.3f s\n", lowerBound);
  std::printf("    packet stream (first in to last answer): %.3f s  ratio %.4f\n", stream,
              stream / lowerBound);
  std::printf("    whole pelwick-cli run:      %.3f s  ratio %.4f\n", seconds,
              seconds / lowerBound);
  // Where the time above the bound goes: the board answering later than the
  // wire allows, or the host taking long to send the next packet.
  std::vector<double> boardLate;
  std::vector<long long> hostTurnaround;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const double wireUs = (9.0 + static_cast<double>(packets[i].dataBytes) + 1.0) * 10.0e6 / kBaud;
    boardLate.push_back(static_cast<double>(packets[i].tOut - packets[i].tIn) - wireUs);
    if (i > 0) {
      hostTurnaround.push_back(packets[i].tIn - packets[i - 1].tOut);
    }
  }
  std::sort(boardLate.begin(), boardLate.end());
  std::sort(hostTurnaround.begin(), hostTurnaround.end());
  std::printf("    median answer delay beyond the wire time (board): %.0f us\n",
              boardLate[boardLate.size() / 2]);
  std::printf("    median host turnaround (answer to next packet):   %lld us\n",
              hostTurnaround[hostTurnaround.size() / 2]);
  // The ratio above follows the means, which the slowest packets pull up.
  const double meanLate = std::accumulate(boardLate.begin(), boardLate.end(), 0.0) /
                          static_cast<double>(boardLate.size());
  const double meanTurnaround =
      static_cast<double>(std::accumulate(hostTurnaround.begin(), hostTurnaround.end(), 0LL)) /
      static_cast<double>(hostTurnaround.size());
  std::printf("    mean answer delay beyond the wire time (board):   %.0f us\n", meanLate);
  std::printf(
      "    mean host turnaround:                              %.0f us, 99th percentile "
      "%lld us\n",
      meanTurnaround, hostTurnaround[hostTurnaround.size() * 99 / 100]);
  return 0;
}

int PartB(const std::string& dir, const std::string& hex) {
  Board board(dir, {});
  if (!board.Started()) {
    std::cerr << "pelwick-devsim did not start\n";
    return 1;
  }
  double seconds = 0;
  const int status = RunCli(dir, board, hex, seconds);
  board.Stop();
  const auto packets = board.Log();
  if (status != 0 || packets.size() < 2) {
    std::cerr << "(b) pelwick-cli ended with " << status << "\n";
    return 1;
  }
  std::vector<long long> turnaround;
  for (std::size_t i = 1; i < packets.size(); ++i) {
    turnaround.push_back(packets[i].tIn - packets[i - 1].tOut);
  }
  std::sort(turnaround.begin(), turnaround.end());
  std::printf("(b) the same job without wire emulation: %.3f s, %zu packets\n", seconds,
              packets.size());
  std::printf(
      "    host turnaround per packet: median %lld us, 90th percentile %lld us, max %lld us\n",
      turnaround[turnaround.size() / 2], turnaround[turnaround.size() * 9 / 10], turnaround.back());
  return 0;
}

int PartC(const std::string& dir) {
  Board board(dir, {});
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
  SettingsStore store(settings);
  LoaderFlags flags;
  flags.SetFilePath(hex);
  QuietWindow window;
  const auto before = Tasks();
  SerialThread worker(flags, window, store);
  flags.m_bStarted = 1;
  flags.m_bActive = 1;
  flags.m_bProbe = 1;
  worker.Resume();
  const auto deadline = Clock::now() + 30s;
  while ((flags.m_bActive != 0 || flags.m_bFlashRequest == 0) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  if (flags.m_bActive != 0) {
    std::cerr << "(c) the job did not end\n";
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
  std::printf("(c) idle worker after a job: %ld wake-ups in %.2f s = %.2f per second\n",
              last - first, seconds, static_cast<double>(last - first) / seconds);
  return 0;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/pelwick-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  const std::string hex = dir + "/image.hex";
  std::ofstream(hex) << HexImage128K();
  const int result = PartA(dir, hex) | PartB(dir, hex) | PartC(dir);
  std::filesystem::remove_all(dir);
  return result;
}

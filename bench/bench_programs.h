#pragma once

// What the benchmarks share beyond the tests' helpers: starting programs
// with their CPU time measured, and a HEX image that fills the flash below
// the boot loader.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/temp_dir.h"

extern char** environ;

namespace bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program the benchmarks start.
inline const std::string kCliProgram = PELWICK_BIN_DIR "/pelwick-cli";

// Starts `args` with standard output and error into the file `out`, and
// `env` added to the environment. Gives the process id, -1 on failure.
inline pid_t Spawn(std::vector<std::string> args, const std::string& out,
                   const std::vector<std::string>& env = {}) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> environment = env;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for `pid` at most `limit`; kills it then. Gives the exit status or
// -1, and the CPU time the program used.
inline int Wait(pid_t pid, std::chrono::seconds limit, double* cpuSeconds = nullptr) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      return -1;
    }
    std::this_thread::sleep_for(2ms);
  }
  if (cpuSeconds != nullptr) {
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    *cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The flash below the boot loader's own area (the part's kernel start in
// the 128 KB window): 126 KB, the most a job may write.
constexpr std::uint32_t kImageBytes = 0x1F800;

// `imageBytes` (all the flash below the boot loader unless given) of data
// in records of `recordBytes`, with the extended address records a linker
// writes; the bytes of `changedPages` (512-byte pages) inverted, as a later
// build that differs there.
inline std::string ImageHexText(std::uint32_t recordBytes, std::uint32_t imageBytes = kImageBytes,
                                const std::vector<std::uint32_t>& changedPages = {}) {
  std::string text;
  char line[32];
  for (std::uint32_t address = 0; address < imageBytes; address += recordBytes) {
    if (address % 0x10000 == 0) {
      const unsigned upper = address >> 16;
      std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper,
                    (0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
      text += line;
    }
    unsigned sum = recordBytes + ((address >> 8) & 0xFF) + (address & 0xFF);
    std::snprintf(line, sizeof line, ":%02X%04X00", recordBytes, address & 0xFFFF);
    text += line;
    const bool changed =
        std::find(changedPages.begin(), changedPages.end(), address / 512) != changedPages.end();
    for (unsigned i = 0; i < recordBytes; ++i) {
      const unsigned byte = ((address / 16 * 7 + i * 13) ^ (changed ? 0xFF : 0)) & 0xFF;
      std::snprintf(line, sizeof line, "%02X", byte);
      text += line;
      sum += byte;
    }
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\n";
}

}  // namespace bench

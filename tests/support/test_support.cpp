/*
 * Gives the serial tests their surroundings: a scratch folder, a pseudo-terminal to play the
 * device on, the simulator as a child process, and helpers for files, bytes and descriptors.
 * Failures while setting up do not throw but leave an empty path, so a test has to check that
 * before it goes on. Waits on the terminal and on the child run against a steady-clock deadline,
 * and the destructors close the master, stop the child and remove the folder.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

TempDir::TempDir() {
  char pattern[] = "/tmp/pelwick-serial-XXXXXX";
  // mkdtemp replaces the X's in place and creates the folder in the same step, so two runs cannot
  // end up with the same one.
  const char* made = mkdtemp(pattern);
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The path is empty when no folder was made; errors while removing are dropped, as a destructor
  // must not throw.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

PtyPeer::PtyPeer() {
  int terminal = -1;
  if (openpty(&master_, &terminal, nullptr, nullptr, nullptr) != 0) return;
  char name[256];
  if (ptsname_r(master_, name, sizeof name) == 0) terminal_ = name;
  close(terminal);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyPeer::~PtyPeer() {
  CloseMaster();
}

void PtyPeer::CloseMaster() {
  if (master_ >= 0) close(master_);
  // Marks the master as closed, so the destructor does not close it again after a test has done
  // so.
  master_ = -1;
}

void PtyPeer::Write(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    // Gives up without a report; the caller cannot tell how much was sent.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> PtyPeer::Read(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> got;
  const auto deadline = TestClock::now() + timeout;
  while (got.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now());
    if (left.count() <= 0) break;
    pollfd pfd{master_, POLLIN, 0};
    // Covers both a time-out and an interrupted poll; the deadline check above ends the loop.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[512];
    const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
    // Nothing more can come, so the bytes read so far are returned before the time-out.
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  // -1 cannot be mistaken for a count. A real count includes ".", ".." and the descriptor of this
  // scan, so it is meant for comparing before and after.
  if (!dir) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

Devsim::Devsim(const std::vector<std::string>& options) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  const std::string program = PELWICK_BIN_DIR "/pelwick-devsim";
  std::vector<std::string> args{program};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // argv points into the strings of `args`, which therefore must not change until the spawn is
  // done.
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that exits early ends the read below at once
  // instead of after 10 s.
  close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    return;
  }
  // The first line, within a bounded wait.
  std::string line;
  const auto deadline = TestClock::now() + std::chrono::seconds(10);
  // The path may arrive in pieces, so reading goes on until a line end is there.
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now());
    if (left.count() <= 0) break;
    pollfd pfd{out[0], POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // A line cut short by the deadline or by the child's exit is not taken as a path.
  if (line.find('\n') != std::string::npos) terminal_ = line.substr(0, line.find('\n'));
}

Devsim::~Devsim() {
  // A child paused by SIGSTOP would leave SIGTERM pending and run into the 10 s limit of Stop().
  Signal(SIGCONT);
  Stop(SIGTERM);
}

void Devsim::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

std::optional<int> Devsim::Stop(int signal) {
  if (pid_ < 0) return std::nullopt;
  kill(pid_, signal);
  int status = 0;
  const auto deadline = TestClock::now() + std::chrono::seconds(10);
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (TestClock::now() > deadline) {
      // SIGKILL cannot be ignored, so the blocking waitpid after it collects the child.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once collected, the process id may be reused by the system, so it must not be signalled again.
  pid_ = -1;
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

bool WaitForFile(const std::string& path, std::size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = TestClock::now() + timeout;
  for (;;) {
    std::error_code ec;
    // Until the file exists file_size sets `ec`, which counts as not ready rather than as a
    // failure.
    if (std::filesystem::file_size(path, ec) == size && !ec) return true;
    if (TestClock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (const char c : hex) {
    if (c != ' ') digits += c;
  }
  // "07 0E 06" becomes "070E06" and then 7, 14, 6. A pair that does not start with a hex digit
  // makes stoul throw.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

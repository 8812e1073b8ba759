#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Small pieces the serial tests share: a scratch folder, the far end of a
// pseudo-terminal, and the real pelwick-devsim as a child process.

using TestClock = std::chrono::steady_clock;

inline double MillisecondsSince(TestClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TestClock::now() - start).count();
}

// A fresh folder under /tmp, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The other side of a pseudo-terminal: the test opens the terminal with
// CSerialPort and plays the device on the master.
class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& TerminalPath() const { return terminal_; }
  int MasterFd() const { return master_; }
  void Write(const std::vector<std::uint8_t>& bytes);
  // Reads until `count` bytes came or `timeout` passed.
  std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds timeout);
  void CloseMaster();

 private:
  int master_ = -1;
  std::string terminal_;
};

// Open descriptors of this process (entries of /proc/self/fd).
int OpenDescriptorCount();

// pelwick-devsim, started with the given options; its first line is the
// terminal's path. Stopped with SIGTERM when destroyed.
class Devsim {
 public:
  explicit Devsim(const std::vector<std::string>& options);
  ~Devsim();
  Devsim(const Devsim&) = delete;
  Devsim& operator=(const Devsim&) = delete;

  bool Started() const { return !terminal_.empty(); }
  const std::string& TerminalPath() const { return terminal_; }
  void Signal(int signal);
  // Sends `signal` and waits (bounded) for the exit; the exit status, or
  // nothing when it had to be killed.
  std::optional<int> Stop(int signal);

 private:
  int pid_ = -1;
  std::string terminal_;
};

// Waits (bounded) until `path` exists as a file of `size` bytes.
bool WaitForFile(const std::string& path, std::size_t size, std::chrono::milliseconds timeout);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);
std::vector<std::uint8_t> Bytes(const std::string& text);
std::vector<std::uint8_t> FromHex(const std::string& hex);

#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A program started for a test, its output collected through pipes. Every
// wait is bounded: a program that outlives its time is killed.
class Program {
 public:
  struct Result {
    int exitCode = -1;  // -1 when killed by a signal
    bool timedOut = false;
    std::string out;
    std::string err;
    std::chrono::milliseconds took{0};
  };

  Program(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Kills the program at once (SIGKILL); Finish() then collects it.
  void Kill();
  // Sends `signal` to the program.
  void Signal(int signal);
  // Reads the output until standard output holds `text`; false when the
  // output ended or `limit` passed first. Finish() gives all of it.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
  // Reads the output until the program ends or `limit` passes.
  Result Finish(std::chrono::milliseconds limit);

 private:
  using Clock = std::chrono::steady_clock;
  // Reads both outputs until `done()` holds, both have ended or `deadline`
  // passes; gives done().
  bool ReadUntil(Clock::time_point deadline, const std::function<bool()>& done);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  Clock::time_point started_;
};

Program::Result RunProgram(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(60));

// One packet line of the board's log.
struct LoggedPacket {
  char command = 0;
  std::uint32_t address = 0;
  std::string data;    // upper-case hex pairs, "-" when none
  std::string answer;  // "06", "15", or "--" when silent
};

// The simulated board in a temporary folder: its terminal (a link), packet
// log and flash dump. Stops on destruction.
class Board {
 public:
  explicit Board(const std::vector<std::string>& options = {});
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  bool Started() const { return started_; }
  const std::string& Dir() const { return dir_; }
  const std::string& Link() const { return link_; }
  std::string DumpPath() const { return dir_ + "/flash.bin"; }

  // The board logs a packet after it has answered and writes its flash some
  // time after the port closes: both are complete once Stop() returned.
  std::vector<LoggedPacket> Log() const;
  // The flash as the board last wrote it (empty when never written).
  std::vector<std::uint8_t> Dump() const;
  void Stop();
  void Kill();

 private:
  std::string dir_;
  std::string link_;
  pid_t pid_ = -1;
  bool started_ = false;
};

// A fresh temporary folder under `parent`, removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& parent = "/tmp");
  ~TempDir();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

#pragma once

#include <sys/types.h>

#include <chrono>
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
  // Standard output read so far.
  const std::string& Output() const { return out_; }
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

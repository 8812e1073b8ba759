#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/program.h"

// pelwick-devsim as a child process, started with exactly `options`. It is
// ready once it has printed its terminal's path, its first line. Stopped
// with SIGTERM when destroyed, so its log and flash dump are complete.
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
  // nothing when it ended by a signal or had to be killed.
  std::optional<int> Stop(int signal);

 private:
  Program program_;
  std::string terminal_;
  bool running_ = false;
};

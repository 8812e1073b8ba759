#include "support/devsim.h"

#include <signal.h>

Devsim::Devsim(const std::vector<std::string>& options)
    : program_([&] {
        std::vector<std::string> argv{PELWICK_BIN_DIR "/pelwick-devsim"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
      }()),
      running_(program_.Started()) {
  // Without a full first line in 10 s terminal_ stays empty and Started() is false, but running_
  // stays set, so the destructor still ends the child.
  if (running_ && program_.WaitForOutput("\n", std::chrono::seconds(10))) {
    const std::string& out = program_.Output();
    terminal_ = out.substr(0, out.find('\n'));
  }
}

Devsim::~Devsim() {
  // A paused process would not act on SIGTERM until it is continued.
  Signal(SIGCONT);
  Stop(SIGTERM);
}

void Devsim::Signal(int signal) {
  if (running_) program_.Signal(signal);
}

std::optional<int> Devsim::Stop(int signal) {
  if (!running_) return std::nullopt;
  // Cleared first, so a second Stop() gives nothing and sends no signal.
  running_ = false;
  program_.Signal(signal);
  const Program::Result result = program_.Finish(std::chrono::seconds(10));
  if (result.timedOut || result.exitCode < 0) return std::nullopt;
  return result.exitCode;
}

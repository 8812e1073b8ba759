/*
 * Spawns a child with its output and error on pipes and its input from /dev/null, then collects
 * both streams and the exit status. WaitForOutput() and Finish() both read through ReadUntil(),
 * which appends to out_ and err_, so text seen while waiting is still in the final result. pid_
 * carries the state: it is positive while a child is there to collect, and -1 after a failed start
 * or after Finish(), when signals and waits do nothing.
 */
#include "support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into `texts`, which must stay alive and unchanged while they are used; the
// null at the end marks the end of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Waits for the child to end until `deadline`; kills it then.
int Reap(pid_t pid, Clock::time_point deadline, bool& timedOut) {
  int status = 0;
  // waitpid gives 0 while the child still runs. With a deadline already past, a running child is
  // killed at the first look, and the second waitpid collects it so that no zombie stays.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      timedOut = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Program::Program(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  int out[2];
  int err[2];
  // Close-on-exec keeps the pipe ends themselves out of spawned programs; the copies dup2 makes
  // for the child do not carry the flag. A write end held by some other child would keep the
  // output from ending.
  if (pipe2(out, O_CLOEXEC) != 0) {
    return;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> args = argv;
  // The test's own environment, where `extraEnv` does not set the same
  // variable: a program reads the first of two entries of one name.
  const auto setByTest = [&extraEnv](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    return std::any_of(extraEnv.begin(), extraEnv.end(), [name](const std::string& extra) {
      // For the name "HOME" an extra "HOME=/x" matches, as its character 4 is '='; "HOMES=1" has
      // 'S' there and does not. The length test keeps that index inside the string.
      return extra.size() > name.size() && extra.compare(0, name.size(), name) == 0 &&
             extra[name.size()] == '=';
    });
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!setByTest(*e)) env.emplace_back(*e);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  auto argPointers = Pointers(args);
  auto envPointers = Pointers(env);
  // A test run in the background of a shell has SIGINT ignored; the program
  // gets the signals a terminal would send it as if started from one.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  started_ = Clock::now();
  if (posix_spawn(&pid_, args[0].c_str(), &actions, &attributes, argPointers.data(),
                  envPointers.data()) != 0) {
    pid_ = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or read() would never report the end of the output
  // after the child has gone.
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
}

Program::~Program() {
  if (pid_ > 0) {
    // A limit of zero skips the reading, and Reap() kills the child if it still runs.
    Finish(std::chrono::milliseconds(0));
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

void Program::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

bool Program::ReadUntil(Clock::time_point deadline, const std::function<bool()>& done) {
  std::string* sinks[2] = {&out_, &err_};
  int* fds[2] = {&outFd_, &errFd_};
  while ((*fds[0] >= 0 || *fds[1] >= 0) && !done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // An output that has ended has descriptor -1, which poll ignores, so the other one can be read
    // on alone.
    pollfd polls[2];
    for (int i = 0; i < 2; ++i) {
      polls[i] = {*fds[i], POLLIN, 0};
    }
    // A time-out or an interrupted poll goes back to the loop's head, where the deadline decides.
    if (poll(polls, 2, static_cast<int>(left)) <= 0) {
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (*fds[i] >= 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[4096];
        const ssize_t n = read(*fds[i], buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          close(*fds[i]);
          *fds[i] = -1;
        }
      }
    }
  }
  return done();
}

bool Program::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  return pid_ > 0 &&
         ReadUntil(Clock::now() + limit, [&] { return out_.find(text) != std::string::npos; });
}

void Program::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

Program::Result Program::Finish(std::chrono::milliseconds limit) {
  Result result;
  if (pid_ <= 0) {
    return result;
  }
  const auto deadline = Clock::now() + limit;
  // Reading comes before reaping: a child blocked on a full pipe could not end. `done` never holds
  // here, so this lasts until both outputs end or the deadline passes.
  ReadUntil(deadline, [] { return false; });
  result.out = std::move(out_);
  result.err = std::move(err_);
  result.exitCode = Reap(pid_, deadline, result.timedOut);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  pid_ = -1;
  return result;
}

Program::Result RunProgram(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv,
                           std::chrono::milliseconds limit) {
  Program program(argv, extraEnv);
  return program.Finish(limit);
}

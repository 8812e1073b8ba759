/*
 * Runs a program through posix_spawnp, which searches PATH for a bare name, and leaves the wait
 * for its end to a detached thread.
 */
#include "ui/browser_start.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "ui/help_launcher.h"

extern char** environ;

const std::string_view kDefaultHelpBrowser = "xdg-open";

std::string StartBrowser(const std::string& program, const std::string& argument) {
  // argv needs pointers to writable characters, hence the copies.
  std::string file = program;
  std::string parameter = argument;
  char* argv[] = {file.data(), parameter.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno.
  const int error =
      file.empty() ? ENOENT : posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) return std::strerror(error);
  // Reap the browser (xdg-open returns at once) so it leaves no zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

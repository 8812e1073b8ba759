#include "ui/help_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <iostream>
#include <thread>

#include "config/profile.h"

extern char** environ;

namespace {
// The [Help] values are read with a 1000-byte buffer.
constexpr std::size_t kHelpValueBuffer = 1000;
}  // namespace

std::string DefaultHelpUrl(const std::string& programDir) {
  return programDir + "help";
}

HelpSettings ReadHelpSettings(const std::string& settingsPath, const std::string& programDir) {
  return {
      ProfileGetString(settingsPath, "Help", "Browser", kDefaultHelpBrowser, kHelpValueBuffer),
      ProfileGetString(settingsPath, "Help", "Url", DefaultHelpUrl(programDir), kHelpValueBuffer)};
}

bool OpenHelpPage(const std::string& settingsPath, const std::string& programDir,
                  std::string_view page) {
  const HelpSettings help = ReadHelpSettings(settingsPath, programDir);
  std::string browser = help.browser;
  std::string argument = help.url + std::string(page);
  char* argv[] = {browser.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = browser.empty()
                        ? ENOENT
                        : posix_spawnp(&pid, browser.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    std::cerr << "pelwick: cannot start the help browser \"" << browser
              << "\": " << std::strerror(error) << '\n';
    return false;
  }
  // Reap the browser (xdg-open returns at once) so it leaves no zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

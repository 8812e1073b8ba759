#include "ui/help_launcher.h"

#include <iostream>

#include "config/profile.h"
#include "ui/browser_start.h"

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
  const std::string error = StartBrowser(help.browser, help.url + std::string(page));
  if (!error.empty()) {
    std::cerr << "pelwick: cannot start the help browser \"" << help.browser << "\": " << error
              << '\n';
    return false;
  }
  return true;
}

/*
 * Opens a help page in the browser named by the settings, and reads or stores those settings.
 * Nothing is kept between calls: each opening reads [Help] again through ReadHelpSettings.
 */
#include "ui/help_launcher.h"

#include <iostream>

#include "config/data_folders.h"
#include "config/profile.h"
#include "ui/browser_start.h"

namespace {
// The [Help] values are read with a 1000-byte buffer.
constexpr std::size_t kHelpValueBuffer = 1000;
constexpr const char* kHelpSection = "Help";
constexpr const char* kBrowserKey = "Browser";
constexpr const char* kUrlKey = "Url";
}  // namespace

std::string DefaultHelpUrl(const std::string& programDir) {
  return HelpFolder(programDir);
}

HelpSettings ReadHelpSettings(const std::string& settingsPath, const std::string& programDir) {
  const Profile file = Profile::Read(settingsPath);
  return {file.GetString(kHelpSection, kBrowserKey, kDefaultHelpBrowser, kHelpValueBuffer),
          file.GetString(kHelpSection, kUrlKey, DefaultHelpUrl(programDir), kHelpValueBuffer)};
}

// Changes only `file`; the caller has to save it.
bool PutHelpSettings(Profile& file, const HelpSettings& help) {
  const bool browser = file.Set(kHelpSection, kBrowserKey, help.browser);
  // Set comes before `&& browser` so that Url is still set when Browser failed; the other way
  // round, && would skip it.
  return file.Set(kHelpSection, kUrlKey, help.url) && browser;
}

std::string OpenHelpPage(const std::string& settingsPath, const std::string& programDir,
                         std::string_view page) {
  const HelpSettings help = ReadHelpSettings(settingsPath, programDir);
  // The two are joined as they stand, so the page name brings the slash: "/opt/help" and
  // "/TL_P.html" give "/opt/help/TL_P.html".
  const std::string error = StartBrowser(help.browser, help.url + std::string(page));
  if (error.empty()) return {};
  std::cerr << "pelwick: cannot start the help browser \"" << help.browser << "\": " << error
            << '\n';
  return "The help could not be shown: the help browser \"" + help.browser +
         "\" could not be started (" + error + "). Name a program that opens web pages as " +
         "Browser in the [Help] section of " + settingsPath + ", or open " + help.url +
         std::string(page) + " yourself.";
}

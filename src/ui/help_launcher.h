#pragma once

#include <string>
#include <string_view>

class Profile;

// Page names of the help pages.
inline constexpr std::string_view kMainHelpPage = "/TL_P.html";
inline constexpr std::string_view kConfigHelpPage = "/TLC_B.html";

// The program that shows the help pages when [Help] Browser is not set:
// the platform's way to open a document.
extern const std::string_view kDefaultHelpBrowser;

// The folder of the help pages when [Help] Url is not set: HelpFolder(), the
// install's or the one beside the program.
std::string DefaultHelpUrl(const std::string& programDir);

// [Help] Browser and Url of the settings file, with their defaults.
struct HelpSettings {
  std::string browser;
  std::string url;
};
HelpSettings ReadHelpSettings(const std::string& settingsPath, const std::string& programDir);
// Sets [Help] Browser and Url in `file`; false when either could not be set.
bool PutHelpSettings(Profile& file, const HelpSettings& help);

// Starts [Help] Browser with the single argument Url + `page`, directly and
// never through a shell, so no text of the settings can become a command.
// Does not wait for the browser. Returns "" when it could be started,
// otherwise why not, for a message box; the failure is also reported on
// standard error.
std::string OpenHelpPage(const std::string& settingsPath, const std::string& programDir,
                         std::string_view page);

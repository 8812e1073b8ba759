#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings_file.h"

// What a command line asks for, worked out without touching any file.
struct ParsedCommandLine {
  // The settings file named on the command line (the name with ".ini"
  // appended, used as given); nullopt when the default file applies.
  std::optional<std::string> settingsPath;
  // The values the options write into the settings file, in order.
  std::vector<SettingWrite> writes;
  bool unattended = false;  // the aa= option
  // "" when the line is fine; otherwise the usage error that names the
  // first token that is not an option, and nothing above is to be used.
  std::string error;
};

// The settings file a settings name stands for: "board" and "board.ini"
// are both "board.ini", used as given (relative to the current folder).
std::string SettingsPathFromName(std::string name);

// The settings name (first token, unless the line begins with an option),
// then aa= and the options of SettingRows() (af= ap= cp= cb= fe= fp= fv= fh=
// fk= fm= rr= rf=), in any order, one blank between them. A row marked
// lower-cased stores its own value in lower case; the others keep the case
// they were given. A yes/no value is "No" when it begins with "n" or is 0,
// false or off (in any letter case), otherwise "Yes". Any other token (an
// empty one too) is an error that names it.
ParsedCommandLine ParseCommandLine(std::string_view commandLine);

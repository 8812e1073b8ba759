#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings_file.h"

// What start-up works out before the main window opens.
struct StartupResult {
  std::string programDir;    // ends with "/"
  std::string settingsPath;  // the settings file of this run
  std::string partDbPath;    // programDir + "kvtchip.ini"
  std::vector<SettingWrite> options;  // what the options wrote, in order
  bool unattended = false;            // the aa= option
  bool partDbFound = true;
};

// The directory of the running executable, ending with "/".
std::string ProgramDirectory();

// The command line as the start-up rules read it: the arguments after the
// program's name joined with single blanks.
std::string JoinCommandLine(int argc, const char* const argv[]);

// Start-up: picks the settings file, writes every option into it (a failed
// write is reported on `err`; the option still holds for this run through
// StartupResult::options) and checks the part database.
StartupResult StartUp(const std::string& programDir, std::string_view commandLine,
                      std::ostream& err);

// "Configuration file \"<path>\" can not be located.\n\nPlease re-install
// pelwick to fix this problem."
std::string PartDbMissingStartupText(const std::string& partDbPath);

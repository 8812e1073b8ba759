#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "config/program_folders.h"
#include "config/settings_file.h"

// What start-up works out before the main window opens.
struct StartupResult {
  std::string programDir;             // ends with "/"
  std::string settingsPath;           // the settings file of this run
  std::string partDbPath;             // programDir + "kvtchip.ini"
  std::vector<SettingWrite> options;  // what the options wrote, in order
  bool unattended = false;            // the aa= option
  bool partDbFound = true;
};

// The command line as the start-up rules read it: the arguments after the
// program's name joined with single blanks. An argument with a blank in it
// (the shell took its quotes off) gets its double quotes back when it is the
// af= option or the leading settings name, so it stays one token.
std::string JoinCommandLine(int argc, const char* const argv[]);

// The settings file used when the command line names none: pelwick.ini
// beside the program when that folder is writable, otherwise
// pelwick.ini in UserSettingsFolder().
std::string DefaultSettingsPath(const std::string& programDir);

// Start-up: picks the settings file, writes every option into it (a failed
// write is reported on `err`; the option still holds for this run through
// StartupResult::options) and checks the part database.
StartupResult StartUp(const std::string& programDir, std::string_view commandLine,
                      std::ostream& err);

// "Configuration file \"<path>\" can not be located.\n\nPlease re-install
// pelwick to fix this problem."
std::string PartDbMissingStartupText(const std::string& partDbPath);

#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.h"
#include "config/program_folders.h"
#include "config/settings_file.h"

// What start-up works out before the main window opens.
struct StartupResult {
  std::vector<SettingWrite> options;  // what the options wrote, in order
  // The settings of this run: the file's, with the options over them; its
  // ProgramDir, SettingsPath (the settings file of this run) and PartDbPath
  // are set.
  DownloadSettings settings;
  bool unattended = false;  // the aa= option
  bool partDbFound = true;
  // A command line with a token that is not an option: the usage error that
  // names it. Nothing was written then, and the run is not to go on.
  std::string usageError;
};

// The command line as the start-up rules read it: the arguments after the
// program's name joined with single blanks. An argument with a blank in it
// (the shell took its quotes off) gets its double quotes back when it is the
// af= option or the leading settings name, so it stays one token.
std::string JoinCommandLine(int argc, const char* const argv[]);

// The settings file used when the command line names none: pelwick.ini
// beside the program when that folder is writable and not a system install's
// (RunsFromInstall), otherwise pelwick.ini in UserSettingsFolder().
std::string DefaultSettingsPath(const std::string& programDir);

// Start-up: refuses a command line with a token that is not an option
// (usageError, before any file is touched), picks the settings file, writes
// all options into it in one
// write, so a run killed meanwhile leaves all of them or none (a failed write
// is reported on `err`; the options still hold for this run), reads the
// settings of the run from what it read for that write, and checks the part
// database. `files` is how the settings file is reached.
StartupResult StartUp(const std::string& programDir, std::string_view commandLine,
                      std::ostream& err, const ProfileFiles& files = DiskProfileFiles());

// "Configuration file \"<path>\" can not be located.\n\nPlease re-install
// pelwick to fix this problem."
std::string PartDbMissingStartupText(const std::string& partDbPath);

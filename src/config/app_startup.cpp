/*
 * Turns the program's arguments into the settings of one run. The arguments are first joined into
 * a single line, which StartUp parses, and a usage error returns before any folder or file is
 * touched. Otherwise the settings path is fixed first, because the part database lookup depends on
 * it; then the options go into the profile, the profile is saved, and the run's settings are
 * loaded from that same profile.
 */
#include "config/app_startup.h"

#include <ostream>

#include "config/command_line.h"
#include "config/data_folders.h"
#include "config/part_database.h"
#include "config/profile.h"
#include "config/program_folders.h"

namespace {

// True for a two-character key followed by '=', whatever the key; the size test comes first so
// that arg[2] is in range.
bool IsOption(std::string_view arg) {
  return arg.size() > 2 && arg[2] == '=';
}

// The shell has already taken the quotes off an argument such as
// af="my file.hex"; put them back so the value stays one token.
std::string Requoted(std::string_view arg, bool first) {
  // An argument that already holds a quote is left alone, as a second pair would break up the
  // token.
  if (arg.find(' ') == std::string_view::npos || arg.find('"') != std::string_view::npos) {
    return std::string(arg);
  }
  if (arg.starts_with("af=")) return "af=\"" + std::string(arg.substr(3)) + "\"";
  // Only the first argument can be the settings name: "my set.ini" is quoted there, but passes
  // unchanged in any later place.
  if (first && !IsOption(arg)) return "\"" + std::string(arg) + "\"";
  return std::string(arg);
}

}  // namespace

std::string JoinCommandLine(int argc, const char* const argv[]) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += Requoted(argv[i] != nullptr ? argv[i] : "", i == 1);
  }
  return line;
}

// The file name is appended with no separator, so both folder strings have to end in one.
std::string DefaultSettingsPath(const std::string& programDir) {
  // A system install's program folder is never the user's, even when this
  // process may write there (root).
  const bool besideProgram = FolderWritable(programDir) && !RunsFromInstall(programDir);
  return (besideProgram ? programDir : UserSettingsFolder()) + "pelwick.ini";
}

StartupResult StartUp(const std::string& programDir, std::string_view commandLine,
                      std::ostream& err, const ProfileFiles& files) {
  ParsedCommandLine parsed = ParseCommandLine(commandLine);

  StartupResult result;
  if (!parsed.error.empty()) {
    result.usageError = std::move(parsed.error);
    return result;
  }
  DownloadSettings& settings = result.settings;
  settings.ProgramDir = programDir;
  if (parsed.settingsPath) {
    settings.SettingsPath = std::move(*parsed.settingsPath);
  } else {
    settings.SettingsPath = DefaultSettingsPath(programDir);
    // The user's configuration folder may not exist yet; the options and
    // later writes (the configuration sheet) need it.
    MakeFoldersFor(settings.SettingsPath);
  }
  settings.PartDbPath = FindPartDatabase(settings.SettingsPath, programDir);
  result.unattended = parsed.unattended;

  const auto reportUnwritten = [&](const SettingWrite& write) {
    err << "pelwick: could not write [" << write.section << "] " << write.key
        << " to the settings file \"" << settings.SettingsPath
        << "\"; the value applies to this run only.\n";
  };
  Profile file = parsed.writes.empty() ? Profile::Read(settings.SettingsPath, files)
                                       : Profile::Edit(settings.SettingsPath, files);
  // Points into parsed.writes, which therefore must not be moved or changed until the save below
  // has been dealt with.
  std::vector<const SettingWrite*> set;
  for (const auto& write : parsed.writes) {
    if (file.Set(write.section, write.key, write.value)) {
      set.push_back(&write);
    } else {
      reportUnwritten(write);
    }
  }
  // Lists only the options that Set accepted; the refused ones were reported in the loop, so none
  // is reported twice.
  if (!file.Save()) {
    for (const SettingWrite* write : set) reportUnwritten(*write);
  }

  // Takes the options as well as the profile, so one that could not be written still counts; it
  // has to run before they are moved into the result.
  LoadSettings(settings, file, parsed.writes);
  result.options = std::move(parsed.writes);
  result.partDbFound = PartDatabase(settings.PartDbPath).PartDatabaseExists();
  return result;
}

std::string PartDbMissingStartupText(const std::string& partDbPath) {
  return "Configuration file \"" + partDbPath +
         "\" can not be located.\n\nPlease re-install pelwick to fix this problem.";
}

#include "config/app_startup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>

#include "config/command_line.h"
#include "config/part_database.h"
#include "config/profile.h"

namespace {

bool IsOption(std::string_view arg) {
  return arg.size() > 2 && arg[2] == '=';
}

// The shell has already taken the quotes off an argument such as
// af="my file.hex"; put them back so the value stays one token.
std::string Requoted(std::string_view arg, bool first) {
  if (arg.find(' ') == std::string_view::npos || arg.find('"') != std::string_view::npos) {
    return std::string(arg);
  }
  if (arg.starts_with("af=")) return "af=\"" + std::string(arg.substr(3)) + "\"";
  if (first && !IsOption(arg)) return "\"" + std::string(arg) + "\"";
  return std::string(arg);
}

// mkdir -p, with the permissions that per-user configuration folders get.
// A failure shows later, as a failed write that names the file.
void MakeDirectories(const std::string& dir) {
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string prefix = dir.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return {};
}

}  // namespace

std::string ProgramDirectory() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n > 0 && static_cast<std::size_t>(n) < path.size()) {
    path.resize(static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
  }
  return "./";
}

std::string JoinCommandLine(int argc, const char* const argv[]) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += Requoted(argv[i] != nullptr ? argv[i] : "", i == 1);
  }
  return line;
}

std::string SelectDefaultSettingsPath(const std::string& programDir, bool programDirWritable,
                                      const std::string& xdgConfigHome, const std::string& home) {
  if (programDirWritable) return programDir + "pelwick.ini";
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  const std::string base =
      !xdgConfigHome.empty() && xdgConfigHome.front() == '/' ? xdgConfigHome : home + "/.config";
  return base + "/pelwick/pelwick.ini";
}

std::string DefaultSettingsPath(const std::string& programDir) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  return SelectDefaultSettingsPath(programDir, ::access(programDir.c_str(), W_OK) == 0,
                                   xdg != nullptr ? xdg : "", HomeDirectory());
}

StartupResult StartUp(const std::string& programDir, std::string_view commandLine,
                      std::ostream& err) {
  ParsedCommandLine parsed = ParseCommandLine(commandLine);

  StartupResult result;
  result.programDir = programDir;
  if (parsed.settingsPath) {
    result.settingsPath = std::move(*parsed.settingsPath);
  } else {
    result.settingsPath = DefaultSettingsPath(programDir);
    // The user's configuration folder may not exist yet; the options and
    // later writes (the configuration sheet) need it.
    if (const auto slash = result.settingsPath.rfind('/'); slash != std::string::npos) {
      MakeDirectories(result.settingsPath.substr(0, slash));
    }
  }
  result.partDbPath = programDir + "kvtchip.ini";
  result.unattended = parsed.unattended;

  for (const auto& write : parsed.writes) {
    if (!ProfileWriteString(result.settingsPath, write.section, write.key, write.value)) {
      err << "pelwick: could not write [" << write.section << "] " << write.key
          << " to the settings file \"" << result.settingsPath
          << "\"; the value applies to this run only.\n";
    }
  }
  result.options = std::move(parsed.writes);
  result.partDbFound = PartDatabase(result.partDbPath).PartDatabaseExists();
  return result;
}

std::string PartDbMissingStartupText(const std::string& partDbPath) {
  return "Configuration file \"" + partDbPath +
         "\" can not be located.\n\nPlease re-install pelwick to fix this problem.";
}

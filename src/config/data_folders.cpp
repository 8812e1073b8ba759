/*
 * Joins folder and file names as plain text, so a folder passed in must already end with its
 * separator. InstalledDataFolder derives the install's folder from the program's; the install
 * test, the database search and the help folder all build on it. Nothing is remembered between
 * calls, so each search looks at the disk again.
 */
#include "config/data_folders.h"

#include "config/program_folders.h"
#include "config/regular_file.h"

std::string InstalledDataFolder(const std::string& programDir) {
  if (programDir.empty()) return {};
  // The last character is reused as the separator, so the result keeps the path's own style. With
  // no folder above, "./" becomes "./../" and then "./../share/pelwick/".
  const char separator = programDir.back();
  std::string prefix = ContainingFolder(programDir);
  // A program folder without a folder above it in its name ("./"): its
  // parent, named relative to it.
  if (prefix.empty()) prefix = programDir + ".." + separator;
  return prefix + "share" + separator + "pelwick" + separator;
}

bool RunsFromInstall(const std::string& programDir) {
  return CanReadRegularFile(InstalledDataFolder(programDir) + kPartDatabaseName);
}

std::vector<std::string> PartDatabaseFolders(const std::string& settingsPath,
                                             const std::string& programDir,
                                             const std::string& userFolder) {
  return {ContainingFolder(settingsPath), userFolder, programDir, InstalledDataFolder(programDir)};
}

std::string FindPartDatabase(const std::string& settingsPath, const std::string& programDir,
                             const std::string& userFolder) {
  for (const std::string& folder : PartDatabaseFolders(settingsPath, programDir, userFolder)) {
    std::string path = folder + kPartDatabaseName;
    if (CanReadRegularFile(path)) return path;
  }
  // Not checked again: a returned path is no proof that the database can be read.
  return programDir + kPartDatabaseName;
}

std::string FindPartDatabase(const std::string& settingsPath, const std::string& programDir) {
  return FindPartDatabase(settingsPath, programDir, UserSettingsFolder());
}

std::string HelpFolder(const std::string& programDir) {
  return (RunsFromInstall(programDir) ? InstalledDataFolder(programDir) : programDir) + "help";
}

#pragma once

#include <string>
#include <vector>

// Where the programs find the data they come with: the part database and the
// help pages. Two layouts hold them: a folder with the programs and their
// data side by side (the build tree, the unpacked Windows zip), and a system
// install, where the programs are in bin/ and their data in share/pelwick/
// beside it. Folder names end with a path separator, as ProgramDirectory()
// gives them.

inline constexpr const char* kPartDatabaseName = "kvtchip.ini";

// The install's data folder, share/pelwick/ beside the programs' folder
// (`programDir`/../share/pelwick/). Computed from where the program is, so a
// prefix moved as a whole keeps working.
std::string InstalledDataFolder(const std::string& programDir);

// Whether the program runs from a system install: its install's data folder
// holds the part database.
bool RunsFromInstall(const std::string& programDir);

// The folders searched for the part database, first to last: the folder of
// the settings file (a copy the user put beside the settings), the user's
// configuration folder `userFolder`, the program's folder (a portable copy),
// the install's data folder.
std::vector<std::string> PartDatabaseFolders(const std::string& settingsPath,
                                             const std::string& programDir,
                                             const std::string& userFolder);

// The part database of a run: kvtchip.ini in the first of those folders where
// it can be read. When none has one, the one beside the program, the path
// the messages about a missing database name.
std::string FindPartDatabase(const std::string& settingsPath, const std::string& programDir,
                             const std::string& userFolder);
// The same, with the user's configuration folder of this machine.
std::string FindPartDatabase(const std::string& settingsPath, const std::string& programDir);

// The folder of the help pages (without a closing separator): the install's
// when the program runs from one, otherwise the one beside the program.
std::string HelpFolder(const std::string& programDir);

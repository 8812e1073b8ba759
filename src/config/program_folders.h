#pragma once

#include <string>

// Where the program and its user's files live. Folder names end with the
// platform's path separator, so a file name can be appended directly.

// The folder of the running executable.
std::string ProgramDirectory();

// The folder for a user's own settings when the program's folder may not be
// written: $XDG_CONFIG_HOME/pelwick/ (~/.config/pelwick/) on POSIX,
// %APPDATA%\pelwick\ on Windows.
std::string UserSettingsFolder();

// The folder that holds the file or folder `path` (a closing separator
// ignored), ending with a separator; "" when `path` names no folder above
// it ("board.ini": the current folder).
std::string ContainingFolder(const std::string& path);

// Whether this process may create files in `folder`.
bool FolderWritable(const std::string& folder);

// Creates the folders above the file `path` that do not exist yet, with the
// permissions a per-user configuration folder gets. A failure shows later,
// as a failed write that names the file.
void MakeFoldersFor(const std::string& path);

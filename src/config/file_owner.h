#pragma once

#include <sys/stat.h>

#include <string>

// Who owns the files pelwick writes, on systems whose files have owners. A
// run as root (sudo) must not take a user's settings file from them.

// The folder that `path` names a file in: "." for a bare name.
std::string FolderOf(const std::string& path);

// Run as root, a file just created at `path` (open as `fd`) is given the
// owner and group of its folder when another user owns that folder, so that
// the user can still change it afterwards. Nothing changes for other users,
// in root's folders, or where the system does not allow it.
void GiveNewFileToFolderOwner(int fd, const std::string& path);

// Gives the open file `fd` the owner, group and permission bits of
// `original`, the file it is about to replace. The owner and group as far
// as the system lets this user give them (all of them as root, the group
// alone when this user belongs to it, otherwise they stay this user's, as
// a file this user writes always was); false when the permissions can't be
// set.
bool TakeOverOwnership(int fd, const struct stat& original);

#pragma once

#include <optional>
#include <string>
#include <string_view>

// The file that a write of `path` replaces: a symbolic link is followed, so
// that the link stays. A link that another user owns is followed only to a
// file that user may write (or, when it does not exist yet, into a folder
// that user may write), so nobody can point someone else's writes at a file
// they could not change themselves. nullopt when the path may not be written
// through, or the links do not end.
std::optional<std::string> ResolveWriteTarget(const std::string& path);

// Replaces the file at `path` (ResolveWriteTarget) with `content` so that a
// reader, or the file after a crash, holds either the old or the new
// content, never a mix: the content goes into a temporary file beside the
// target, is flushed to disk and then renamed over it. Temporary files that
// earlier writes of the same file left when they were killed are removed.
// An existing file keeps its owner, group and permissions (the owner as far
// as the system lets this user give it), and one that may not be written is
// not replaced; run as root, a new file in another user's folder is that
// user's (GiveNewFileToFolderOwner). Returns false when anything fails; the original file is
// then untouched and no temporary file remains.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);

#pragma once

#include <string>
#include <string_view>

// Replaces the file at `path` with `content` so that a reader, or the file
// after a crash, holds either the old or the new content, never a mix: the
// content goes into a temporary file beside the target, is flushed to disk
// and then renamed over it. A symbolic link is followed, so the link stays.
// An existing file keeps its permissions, and one that may not be written
// is not replaced. Returns false when anything fails; the original file is
// then untouched and no temporary file remains.
bool ReplaceFileAtomically(const std::string& path, std::string_view content);

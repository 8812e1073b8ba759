#pragma once

#include <string>
#include <string_view>

// A file that several programs append lines to (the job log of stations that
// share a folder): each line goes in whole, under the file's lock, and is on
// the disk before the append returns. A line that a program killed in the
// middle of its append left unfinished is cut away by the next append, so a
// reader never finds part of a line.

// Appends `line`, which ends with a line break. "" when it is on the disk,
// else why it is not (the file is then as it was). An empty `line` only
// checks that lines can be appended.
std::string AppendWholeLine(const std::string& path, std::string_view line);

// Whether lines can be appended to the file at `path`, which is created
// when there is none: "" or why not. Nothing is written.
inline std::string CheckLineAppend(const std::string& path) {
  return AppendWholeLine(path, {});
}

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The files last chosen in the window, newest first, as the RecentFiles
// setting stores them: one text with the names separated by
// kRecentFileSeparator (a character no Windows path holds).
inline constexpr std::size_t kRecentFileCount = 8;
inline constexpr char kRecentFileSeparator = '|';

// The stored names, newest first, without empty ones or repeats.
std::vector<std::string> RecentFileList(std::string_view stored);

// The stored text with `file` put first and what it displaces after it: at
// most kRecentFileCount names, and only as many of the older ones as the
// setting's text holds whole. A name with the separator in it can't be
// stored and leaves the text as it is.
std::string AddRecentFile(std::string_view stored, const std::string& file);

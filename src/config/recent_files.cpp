/*
 * Parses the separator-joined text of file names and builds the next one from it: AddRecentFile
 * goes through RecentFileList, so empty names and repeats in the old text are gone once a file is
 * added.
 */
#include "config/recent_files.h"

#include <algorithm>

#include "config/settings_file.h"

std::vector<std::string> RecentFileList(std::string_view stored) {
  std::vector<std::string> files;
  while (!stored.empty() && files.size() < kRecentFileCount) {
    const std::size_t end = std::min(stored.find(kRecentFileSeparator), stored.size());
    std::string name(stored.substr(0, end));
    if (!name.empty() && std::find(files.begin(), files.end(), name) == files.end()) {
      files.push_back(std::move(name));
    }
    // The last name has no separator after it, so end + 1 would pass the end of the text; the min
    // leaves an empty view, which ends the loop.
    stored.remove_prefix(std::min(end + 1, stored.size()));
  }
  return files;
}

std::string AddRecentFile(std::string_view stored, const std::string& file) {
  if (file.empty() || file.find(kRecentFileSeparator) != std::string::npos ||
      file.size() > kSettingTextLength) {
    return std::string(stored);
  }
  std::string text = file;
  std::size_t kept = 1;
  for (const std::string& older : RecentFileList(stored)) {
    if (kept == kRecentFileCount) break;
    // An older name that would be cut off is dropped whole, with those after it.
    if (older == file) continue;
    if (text.size() + 1 + older.size() > kSettingTextLength) break;
    text += kRecentFileSeparator + older;
    ++kept;
  }
  return text;
}

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Read-only access to the part database (kvtchip.ini): one section per model.
class PartDatabase {
 public:
  explicit PartDatabase(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // Section names in file order, duplicates kept; nullopt when the file
  // can't be opened.
  std::optional<std::vector<std::string>> ListPartNames() const;
  // The value (at most 255 characters), or `fallback`.
  std::string ReadPartValue(std::string_view part, std::string_view key,
                            std::string_view fallback) const;
  // ReadPartValue, then ParsePartNumber; `value` is untouched when the text
  // does not parse.
  bool ReadPartNumber(std::string_view part, std::string_view key, std::string_view fallback,
                      std::uint32_t& value) const;
  bool PartDatabaseExists() const;

 private:
  std::string path_;
};

// "0x" followed by hexadecimal digits (either case); what follows the digits
// is ignored. Anything else does not parse.
bool ParsePartNumber(std::string_view text, std::uint32_t& value);

// "Configuration file \"<path>\" cannot be located.\n\nPlease re-install
// pelwick to fix this problem." (the pages' wording)
std::string PartDbMissingPageText(const std::string& partDbPath);

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/regular_file.h"

// INI ("profile") files with the semantics the program relies on: section and
// key names match without regard to letter case; a missing file, section or
// key gives the default; a write creates file and section as needed, replaces
// the value and keeps comments and other keys. A value read loses one pair of
// matching quotes (" or ') around it; a value that would read back otherwise
// (quoted, or with blanks at either end) is written in one more pair of
// double quotes. Every write replaces the file atomically (temporary file
// beside it, then rename).

// The stored text, or `fallback`, cut to bufferSize - 1 characters.
std::string ProfileGetString(const std::string& file, std::string_view section,
                             std::string_view key, std::string_view fallback,
                             std::size_t bufferSize);

// The integer rule of the profile API: optional blanks, an optional sign and
// the leading decimal digits; no digits give 0. Wraps around in 32 bits.
int ProfileIntFromText(std::string_view text);

// The stored value as an integer (optional sign, leading decimal digits; no
// digits give 0), or `fallback` when the key is missing.
int ProfileGetInt(const std::string& file, std::string_view section, std::string_view key,
                  int fallback);

// Returns false when the file could not be written.
bool ProfileWriteString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);

// How a profile reaches its file: whole reads and atomic replaces. Tests put
// one that counts in its place.
class ProfileFiles {
 public:
  virtual ~ProfileFiles() = default;
  virtual ReadOutcome Read(const std::string& path, std::string& content) const;
  virtual bool Replace(const std::string& path, std::string_view content) const;
};

// The files as they are.
const ProfileFiles& DiskProfileFiles();

// One settings file in memory: read once, looked up and changed in memory,
// written back with one atomic replace. A profile opened for editing holds
// the file's lock from its first change (or look-up) to its end, so no other
// program's write falls between its reading and its replacing.
class Profile {
 public:
  // For looking values up: a missing or unreadable file holds no keys.
  static Profile Read(const std::string& file, const ProfileFiles& files = DiskProfileFiles());
  // For changing: the file is locked and read when it is first needed, so a
  // profile that only refuses values leaves the file as it was.
  static Profile Edit(const std::string& file, const ProfileFiles& files = DiskProfileFiles());

  Profile(Profile&&) noexcept;
  Profile& operator=(Profile&&) noexcept;
  ~Profile();

  // The stored value without one pair of surrounding quotes; nullopt when
  // the key is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // The stored text, or `fallback`, cut to bufferSize - 1 characters.
  std::string GetString(std::string_view section, std::string_view key, std::string_view fallback,
                        std::size_t bufferSize) const;
  // The stored value by ProfileIntFromText, or `fallback` when missing.
  int GetInt(std::string_view section, std::string_view key, int fallback) const;

  // Sets the value in memory. False, changing nothing, when the file's line
  // syntax cannot hold it, or when the file cannot be written (a path that
  // may not be written through, or a file that exists but cannot be read).
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Writes the values set so far with one atomic replace; true when nothing
  // was set. False when the file could not be written.
  bool Save();

 private:
  struct State;
  explicit Profile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

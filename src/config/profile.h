#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

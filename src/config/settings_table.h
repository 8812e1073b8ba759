#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "config/download_settings.h"

// How a setting's stored text becomes its field of the record.
enum class SettingKind {
  kText,     // kept as stored
  kYesNo,    // "Yes" or "No"; an option's value is "No" when it begins with
             // "n" or is 0, false or off (any letter case), otherwise "Yes"
  kFile,     // a path; the default lies in the program's folder, and an
             // option may give it in double quotes
  kNumber,   // a 32-bit integer by the profile's integer rule
  kRetries,  // a number held to 0 .. kMaxRetries
  kMask,     // "0x" and 16 hexadecimal digits
};

// Who reads and writes a setting, besides its command-line option. A
// combination of these bits.
enum SettingUse : unsigned {
  kLoadedForJobs = 1U << 0,      // LoadSettings reads it into the record
  kSavedBySheet = 1U << 1,       // the configuration sheet's OK writes it
  kReadBySheet = 1U << 2,        // read again from the file as the sheet opens
  kSavedByFileChoice = 1U << 3,  // choosing a file with Browse writes it
  kSavedByFlagForm = 1U << 4,    // the flag form's --save writes it when the command names it
};

using SettingField = std::variant<std::string DownloadSettings::*, std::int32_t DownloadSettings::*,
                                  std::uint64_t DownloadSettings::*>;

// One setting of the settings file.
struct SettingRow {
  const char* section;
  const char* key;
  SettingField field;        // std::string for the text kinds, int32 for
                             // numbers, uint64 for the mask
  const char* defaultValue;  // as stored
  SettingKind kind;
  const char* option;  // the settings-file command line's option ("cp="); nullptr for none
  bool lowerCased;     // the option stores its value in lower case
  unsigned use;        // SettingUse bits
  // What the option's value is called in help ("PORT"); yes/no options
  // show "y|n" instead.
  const char* valueName;
  const char* help;  // one line for help: what the setting does
};

// Every setting, in the order the configuration sheet writes them.
std::span<const SettingRow> SettingRows();

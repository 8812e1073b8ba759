#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/download_settings.h"
#include "config/settings_table.h"

// One value that a command-line option writes into the settings file.
struct SettingWrite {
  std::string section;
  std::string key;
  std::string value;
};

// The most resends of one packet; a larger Retries setting counts as this,
// so a board that has gone silent ends a job in bounded time.
inline constexpr std::int32_t kMaxRetries = 100;

// The most characters a text setting keeps; the rest is cut off.
inline constexpr std::size_t kSettingTextLength = 1023;

class Profile;

// Reads the settings that jobs use (kLoadedForJobs in SettingRows()) from
// settings.SettingsPath, reading the file once (defaults for what is missing;
// File defaults to ProgramDir + "sample.hex"), then applies `overrides` over
// them, so a run's own options hold even when the file could not be written.
void LoadSettings(DownloadSettings& settings, const std::vector<SettingWrite>& overrides = {});
// The same from a settings file already in memory.
void LoadSettings(DownloadSettings& settings, const Profile& file,
                  const std::vector<SettingWrite>& overrides);

// Reads again from settings.SettingsPath the settings whose use includes
// `use` (a SettingUse bit), with the defaults for what is missing.
void ReloadSettings(DownloadSettings& settings, unsigned use);

// Sets in `file` the settings whose use includes `use`, as stored. False when
// any of them could not be set.
bool PutSettings(Profile& file, const DownloadSettings& settings, unsigned use);
// Writes the settings whose use includes `use` into settings.SettingsPath in
// one write. False when the file could not be written.
bool SaveSettings(const DownloadSettings& settings, unsigned use);
// The same for those of them whose field is one of `fields`. Gives the
// settings that could not be written: all of them when the write failed, so
// the file holds all of the new values or none.
std::vector<const SettingRow*> SaveSettings(const DownloadSettings& settings, unsigned use,
                                            std::span<const SettingField> fields);

// What `file` stores for the setting of `field`, as it is read into the
// record; nullopt when it stores nothing and the default applies.
std::optional<std::string> StoredSetting(const Profile& file, SettingField field);

// "0x" and 16 hexadecimal digits, most significant first; anything else is 0.
std::uint64_t ParseMask(std::string_view text);
// "0x" and 16 lower-case hexadecimal digits.
std::string FormatMask(std::uint64_t mask);

// The texts of the Yes/No settings: only the exact "Yes" means yes.
inline bool IsYes(const std::string& value) {
  return value == "Yes";
}

/*
 * Moves settings between the text of a settings file and the typed fields of DownloadSettings,
 * driven by the rows of SettingRows(). Store turns text into a field and Stored turns a field back
 * into text, both by the row's kind. Loading fills the record through Read and then lays the
 * overrides on top; saving edits a Profile in memory and writes it with one Save call. The use
 * bits decide which rows a call touches.
 */
#include "config/settings_file.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/profile.h"
#include "config/settings_table.h"
#include "image/hex_record.h"

namespace {

// The size test keeps a name from matching a longer one that begins with it; strncasecmp gets the
// length, since a view need not end in a null character.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Cut(std::string_view value) {
  return std::string(value.substr(0, kSettingTextLength));
}

bool Uses(const SettingRow& row, unsigned use) {
  return (row.use & use) != 0;
}

// Puts a setting's stored text into its field of the record.
void Store(DownloadSettings& s, const SettingRow& row, std::string_view text) {
  switch (row.kind) {
    case SettingKind::kText:
    case SettingKind::kYesNo:
    case SettingKind::kFile:
      s.*std::get<std::string DownloadSettings::*>(row.field) = Cut(text);
      return;
    case SettingKind::kNumber:
      s.*std::get<std::int32_t DownloadSettings::*>(row.field) = ProfileIntFromText(text);
      return;
    case SettingKind::kRetries:
      // A stored number of 500 counts as 100, and a negative one as 0.
      s.*std::get<std::int32_t DownloadSettings::*>(row.field) =
          std::clamp(ProfileIntFromText(text), 0, kMaxRetries);
      return;
    case SettingKind::kMask:
      s.*std::get<std::uint64_t DownloadSettings::*>(row.field) = ParseMask(Cut(text));
      return;
  }
}

// A setting's field as it is stored.
std::string Stored(const DownloadSettings& s, const SettingRow& row) {
  switch (row.kind) {
    case SettingKind::kText:
    case SettingKind::kYesNo:
    case SettingKind::kFile:
      return s.*std::get<std::string DownloadSettings::*>(row.field);
    case SettingKind::kNumber:
    case SettingKind::kRetries:
      return std::to_string(s.*std::get<std::int32_t DownloadSettings::*>(row.field));
    case SettingKind::kMask:
      return FormatMask(s.*std::get<std::uint64_t DownloadSettings::*>(row.field));
  }
  return {};
}

// ProgramDir must be set before a load and end in its path separator, as the file name is joined
// on with nothing between.
std::string DefaultText(const DownloadSettings& s, const SettingRow& row) {
  return row.kind == SettingKind::kFile ? s.ProgramDir + row.defaultValue : row.defaultValue;
}

void Read(DownloadSettings& s, const Profile& file, unsigned use) {
  for (const SettingRow& row : SettingRows()) {
    if (Uses(row, use))
      Store(s, row, file.Find(row.section, row.key).value_or(DefaultText(s, row)));
  }
}

}  // namespace

DownloadSettings::DownloadSettings() {
  for (const SettingRow& row : SettingRows()) {
    // File is skipped, as the bare name would lack the program folder that DefaultText puts before
    // it.
    if (row.kind != SettingKind::kFile) Store(*this, row, row.defaultValue);
  }
}

void LoadSettings(DownloadSettings& settings, const std::vector<SettingWrite>& overrides) {
  LoadSettings(settings, Profile::Read(settings.SettingsPath), overrides);
}

void LoadSettings(DownloadSettings& settings, const Profile& file,
                  const std::vector<SettingWrite>& overrides) {
  // Read sets every row of this use, with defaults where the file has nothing, so it has to run
  // before the overrides or it would wipe them out.
  Read(settings, file, kLoadedForJobs);
  // Names that are no setting of the record change nothing.
  for (const auto& write : overrides) {
    const auto rows = SettingRows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const SettingRow& r) {
      return Uses(r, kLoadedForJobs) && SameName(write.section, r.section) &&
             SameName(write.key, r.key);
    });
    if (row != rows.end()) Store(settings, *row, write.value);
  }
}

void ReloadSettings(DownloadSettings& settings, unsigned use) {
  Read(settings, Profile::Read(settings.SettingsPath), use);
}

bool PutSettings(Profile& file, const DownloadSettings& settings, unsigned use) {
  bool all = true;
  for (const SettingRow& row : SettingRows()) {
    if (Uses(row, use) && !file.Set(row.section, row.key, Stored(settings, row))) all = false;
  }
  return all;
}

bool SaveSettings(const DownloadSettings& settings, unsigned use) {
  Profile file = Profile::Edit(settings.SettingsPath);
  const bool all = PutSettings(file, settings, use);
  // Save stands first so that it runs even when a setting was refused; the other way round, one
  // refusal would keep the rest from being written.
  return file.Save() && all;
}

std::vector<const SettingRow*> SaveSettings(const DownloadSettings& settings, unsigned use,
                                            std::span<const SettingField> fields) {
  Profile file = Profile::Edit(settings.SettingsPath);
  std::vector<const SettingRow*> chosen;
  std::vector<const SettingRow*> refused;
  for (const SettingRow& row : SettingRows()) {
    // Two variants are equal when they hold the same pointer type and the same member, so the
    // field alone picks the row, whatever its section and key.
    if (!Uses(row, use) || std::find(fields.begin(), fields.end(), row.field) == fields.end())
      continue;
    chosen.push_back(&row);
    if (!file.Set(row.section, row.key, Stored(settings, row))) refused.push_back(&row);
  }
  return file.Save() ? refused : chosen;
}

std::optional<std::string> StoredSetting(const Profile& file, SettingField field) {
  for (const SettingRow& row : SettingRows()) {
    if (row.field != field) continue;
    const auto stored = file.Find(row.section, row.key);
    return stored ? std::optional(Cut(*stored)) : std::nullopt;
  }
  return std::nullopt;
}

std::uint64_t ParseMask(std::string_view text) {
  // The length must be exact and the x lower case: "0x1" gives 0, and so does the table's default
  // "0".
  if (text.size() != 18 || text[0] != '0' || text[1] != 'x') return 0;
  std::uint64_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    // A character that is no digit still adds its 8-bit value, which may
    // reach into the higher digits; what passes bit 63 is lost.
    const std::uint64_t digit = HexDigitValue(text[2 + i]);
    // The first digit lands in bits 60 to 63, the last in bits 0 to 3. In "0x000000000000001f" the
    // 1 is shifted by 4 and the f by 0, which gives 31.
    mask |= digit << (60 - 4 * i);
  }
  return mask;
}

std::string FormatMask(std::uint64_t mask) {
  // Two characters of prefix, 16 digits and the ending null make 19.
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(mask));
  return text;
}

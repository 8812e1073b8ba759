#include "config/settings_file.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "config/profile.h"
#include "image/hex_record.h"

namespace {

// LoadSettings reads text values into a 1024-byte buffer.
constexpr std::size_t kValueBuffer = 1024;

std::int32_t RetriesFromInt(std::int32_t value) {
  return std::clamp(value, 0, kMaxRetries);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Cut(std::string_view value) {
  return std::string(value.substr(0, kValueBuffer - 1));
}

// Puts a value of the settings file into its field of the record, as
// LoadSettings reads it; keys that LoadSettings does not read change nothing.
void ApplyValue(DownloadSettings& s, std::string_view section, std::string_view key,
                std::string_view value) {
  struct TextField {
    const char* section;
    const char* key;
    std::string DownloadSettings::*field;
  };
  static const TextField kTextFields[] = {
      {"pelwick", "File", &DownloadSettings::File},
      {"Coms", "Port", &DownloadSettings::Port},
      {"Coms", "Baud", &DownloadSettings::Baud},
      {"Flash", "MassErase", &DownloadSettings::MassErase},
      {"Flash", "Program", &DownloadSettings::Program},
      {"Flash", "Verify", &DownloadSettings::Verify},
      {"Flash", "Protect", &DownloadSettings::Protect},
      {"Flash", "Pack", &DownloadSettings::Pack},
      {"Flash", "OnlyChanged", &DownloadSettings::OnlyChanged},
      {"Run", "Autorun", &DownloadSettings::Autorun},
      {"Flash", "Key0", &DownloadSettings::Key0},
      {"pelwick", "Part", &DownloadSettings::Part},
  };
  for (const auto& f : kTextFields) {
    if (SameName(section, f.section) && SameName(key, f.key)) {
      s.*f.field = Cut(value);
      return;
    }
  }
  if (SameName(section, "Flash") && SameName(key, "Mask")) {
    s.Mask = ParseMask(Cut(value));
  } else if (SameName(section, "Run") && SameName(key, "Address")) {
    s.Address = ProfileIntFromText(value);
  } else if (SameName(section, "Flash") && SameName(key, "Retries")) {
    s.Retries = RetriesFromInt(ProfileIntFromText(value));
  }
}

}  // namespace

void LoadSettings(DownloadSettings& settings, const std::vector<SettingWrite>& overrides) {
  const std::string& file = settings.SettingsPath;
  auto text = [&](const char* section, const char* key, const std::string& fallback) {
    return ProfileGetString(file, section, key, fallback, kValueBuffer);
  };
  settings.File = text("pelwick", "File", settings.ProgramDir + "sample.hex");
  settings.Port = text("Coms", "Port", "COM1");
  settings.Baud = text("Coms", "Baud", "9600");
  settings.MassErase = text("Flash", "MassErase", "No");
  settings.Program = text("Flash", "Program", "Yes");
  settings.Verify = text("Flash", "Verify", "No");
  settings.Protect = text("Flash", "Protect", "No");
  settings.Pack = text("Flash", "Pack", "No");
  settings.Retries = RetriesFromInt(ProfileGetInt(file, "Flash", "Retries", 0));
  settings.OnlyChanged = text("Flash", "OnlyChanged", "No");
  settings.Autorun = text("Run", "Autorun", "No");
  settings.Key0 = text("Flash", "Key0", "A7F");
  settings.Mask = ParseMask(text("Flash", "Mask", "0"));
  settings.Part = text("pelwick", "Part", "TOLM3107");
  settings.Address = ProfileGetInt(file, "Run", "Address", 0);

  for (const auto& write : overrides) ApplyValue(settings, write.section, write.key, write.value);
}

std::uint64_t ParseMask(std::string_view text) {
  if (text.size() != 18 || text[0] != '0' || text[1] != 'x') return 0;
  std::uint64_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    // A character that is no digit still adds its 8-bit value, which may
    // reach into the higher digits; what passes bit 63 is lost.
    const std::uint64_t digit = HexDigitValue(text[2 + i]);
    mask |= digit << (60 - 4 * i);
  }
  return mask;
}

std::string FormatMask(std::uint64_t mask) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(mask));
  return text;
}

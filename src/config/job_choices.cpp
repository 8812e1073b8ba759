/*
 * Converts between the settings record, which holds most values as text, and the typed choices of
 * a job. JobChoicesFrom reads a record; StoreJobChoices writes the choices back and leaves fields
 * it does not name, such as Key0 and Mask, as they were. A stored load address has a form that
 * ParseLoadAddress reads back to the same number.
 */
#include "config/job_choices.h"

#include <charconv>
#include <cstdio>

#include "config/download_settings.h"
#include "config/settings_file.h"
#include "serial/baud_rate.h"

namespace {

constexpr const char* kYes = "Yes";
constexpr const char* kNo = "No";

const char* YesNo(bool yes) {
  return yes ? kYes : kNo;
}

// Pads to eight digits, the most 32 bits need: 4096 gives "00001000".
std::string HexDigits(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::optional<std::uint32_t> ParseLoadAddress(std::string_view text) {
  int base = 10;
  // A bare "0x" is too short to count as hex and fails as decimal at the x. A leading zero alone
  // changes nothing: "010" is ten.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be used up, so "12k" is refused, as are signs, blanks and values above 32
  // bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

JobChoices JobChoicesFrom(const DownloadSettings& settings) {
  JobChoices choices;
  choices.port = settings.Port;
  // Text that does not parse gives 0, while baudSetting keeps it as written; StoreJobChoices
  // stores that text, so the 0 never replaces it.
  choices.baud = ParseBaudRate(settings.Baud).value_or(0);
  choices.baudSetting = settings.Baud;
  choices.part = settings.Part;
  choices.partDbPath = settings.PartDbPath;
  choices.file = settings.File;
  choices.massErase = IsYes(settings.MassErase);
  choices.program = IsYes(settings.Program);
  choices.verify = IsYes(settings.Verify);
  choices.onlyChanged = IsYes(settings.OnlyChanged);
  choices.protect = IsYes(settings.Protect);
  choices.autorun = IsYes(settings.Autorun);
  choices.pack = IsYes(settings.Pack);
  choices.retries = settings.Retries;
  choices.runAddress = settings.Address;
  choices.loadAddress = ParseLoadAddress(settings.LoadAddress);
  choices.rawBinaryHint = kLoadAddressSettingHint;
  return choices;
}

void StoreJobChoices(const JobChoices& choices, DownloadSettings& settings) {
  settings.Port = choices.port;
  settings.Baud = choices.baudSetting;
  settings.Part = choices.part;
  settings.PartDbPath = choices.partDbPath;
  settings.File = choices.file;
  settings.MassErase = YesNo(choices.massErase);
  settings.Program = YesNo(choices.program);
  settings.Verify = YesNo(choices.verify);
  settings.OnlyChanged = YesNo(choices.onlyChanged);
  settings.Protect = YesNo(choices.protect);
  settings.Autorun = YesNo(choices.autorun);
  settings.Pack = YesNo(choices.pack);
  settings.Retries = choices.retries;
  settings.Address = choices.runAddress;
  // A file of a kind with addresses of its own leaves no load address
  // behind that a raw binary chosen later would be placed at.
  settings.LoadAddress = choices.loadAddress ? "0x" + HexDigits(*choices.loadAddress) : "";
}

#include "config/command_line.h"

#include <algorithm>

#include "config/settings_table.h"

namespace {

std::string LowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A yes/no value means no when it begins with "n" or is one of the other
// usual words for off, in any letter case; anything else (empty too) is yes.
bool ReadsAsNo(std::string_view value) {
  const std::string lower = LowerCased(value);
  return lower.starts_with('n') || lower == "0" || lower == "false" || lower == "off";
}

// The text up to the first blank (all of it when there is none).
std::string_view FirstToken(std::string_view line) {
  return line.substr(0, std::min(line.find(' '), line.size()));
}

// Drops the first token and the blank after it.
void DropToken(std::string_view& line) {
  const auto blank = line.find(' ');
  line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
}

// Drops one blank at the start of `line`, if there is one.
void DropBlank(std::string_view& line) {
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
}

// A value in double quotes after `skip` characters: the text between the
// quotes, when the closing quote is found at or after `closeFrom`.
// `line` then continues after the closing quote and one blank.
std::optional<std::string> TakeQuoted(std::string_view& line, std::size_t skip,
                                      std::size_t closeFrom) {
  if (line.size() <= skip || line[skip] != '"') return std::nullopt;
  const auto close = line.find('"', closeFrom);
  if (close == std::string_view::npos) return std::nullopt;
  std::string value(line.substr(skip + 1, close - skip - 1));
  line.remove_prefix(close + 1);
  DropBlank(line);
  return value;
}

}  // namespace

std::string SettingsPathFromName(std::string name) {
  // Only the first ".ini" counts, and only as the last four characters.
  const auto ini = name.find(".ini");
  if (ini != std::string::npos && ini + 4 == name.size()) name.resize(ini);
  return name + ".ini";
}

namespace {

// The settings name at the start of the line, which `line` then continues
// after; none when the line is too short or begins with an option. An empty
// name (a line that begins with a blank) names no file either.
std::optional<std::string> TakeSettingsName(std::string_view& line) {
  if (line.size() <= 2 || line[2] == '=') return std::nullopt;
  std::string name;
  if (auto quoted = TakeQuoted(line, 0, 2)) {
    name = std::move(*quoted);
  } else {
    name = std::string(FirstToken(line));
    DropToken(line);
  }
  if (name.empty()) return std::nullopt;
  return name;
}

// The value of the option `row` that `line` begins with, as it is stored;
// `line` then continues after it.
std::string TakeOptionValue(std::string_view& line, const SettingRow& row) {
  std::string value;
  if (auto quoted = row.kind == SettingKind::kFile ? TakeQuoted(line, 3, 4) : std::nullopt) {
    value = std::move(*quoted);
  } else {
    value = std::string(FirstToken(line.substr(3)));
    DropToken(line);
  }
  if (row.lowerCased) value = LowerCased(value);
  if (row.kind == SettingKind::kYesNo) value = ReadsAsNo(value) ? "No" : "Yes";
  return value;
}

constexpr std::string_view kUnattendedOption = "aa=";

// "\"junk\" is not an option (options are af= aa= ap= ...)": the file
// option first, then the mode, then the table's options.
std::string NotAnOptionText(std::string_view token) {
  const auto rows = SettingRows();
  std::string options;
  for (const SettingRow& row : rows) {
    if (row.option != nullptr && row.kind == SettingKind::kFile) options += row.option;
  }
  options += std::string(" ") + std::string(kUnattendedOption);
  for (const SettingRow& row : rows) {
    if (row.option != nullptr && row.kind != SettingKind::kFile)
      options += " " + std::string(row.option);
  }
  return "\"" + std::string(token) + "\" is not an option (options are " + options + ")";
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::string_view commandLine) {
  ParsedCommandLine result;
  if (commandLine.empty()) return result;
  // The line is worked on with a blank appended, so every token ends in one.
  std::string buffer(commandLine);
  buffer += ' ';
  std::string_view line = buffer;

  if (auto name = TakeSettingsName(line)) result.settingsPath = SettingsPathFromName(*name);

  const auto rows = SettingRows();
  while (!line.empty()) {
    if (line.starts_with(kUnattendedOption)) {
      // Only switches the mode on: a later aa=n does not take it back.
      if (!ReadsAsNo(FirstToken(line.substr(kUnattendedOption.size())))) result.unattended = true;
      DropToken(line);
      continue;
    }
    const auto option = std::find_if(rows.begin(), rows.end(), [&](const SettingRow& row) {
      return row.option != nullptr && line.starts_with(row.option);
    });
    if (option == rows.end()) {
      // A mistyped option would otherwise be dropped, and the job run
      // without it.
      ParsedCommandLine refused;
      refused.error = NotAnOptionText(FirstToken(line));
      return refused;
    }
    std::string value = TakeOptionValue(line, *option);
    result.writes.push_back({option->section, option->key, std::move(value)});
  }
  return result;
}

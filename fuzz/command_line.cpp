// Command lines of any content through the settings-name rules and the
// option parser, both as one text and as argument vectors: no read or write
// out of bounds, and what comes out is what the options can write.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_startup.h"
#include "config/command_line.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::set<std::pair<std::string, std::string>> kWritable = {
    {"pelwick", "File"},    {"pelwick", "Part"},  {"Coms", "Port"},    {"Coms", "Baud"},
    {"Flash", "MassErase"}, {"Flash", "Program"}, {"Flash", "Verify"}, {"Flash", "Protect"},
    {"Flash", "Key0"},      {"Flash", "Mask"},    {"Run", "Autorun"},  {"Run", "Address"},
};

void CheckParsed(std::string_view line, const ParsedCommandLine& parsed) {
  if (parsed.settingsPath) {
    const std::string& path = *parsed.settingsPath;
    Check(path.ends_with(".ini"));
    Check(path.size() - 4 <= line.size());
  }
  for (std::size_t i = 0; i < parsed.writes.size(); ++i) {
    const SettingWrite& w = parsed.writes[i];
    Check(kWritable.count({w.section, w.key}) == 1);
    Check(w.value.size() <= line.size());
    // Only the file option, wherever it stands, can hold a blank (in quotes).
    if (w.key != "File") Check(w.value.find(' ') == std::string::npos);
    if (w.key == "MassErase" || w.key == "Program" || w.key == "Verify" || w.key == "Protect" ||
        w.key == "Autorun") {
      Check(w.value == "Yes" || w.value == "No");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  CheckParsed(input, ParseCommandLine(input));

  // The same bytes as an argument vector: NUL bytes separate the arguments.
  std::vector<std::string> args = {"pelwick"};
  std::string_view rest = input;
  for (;;) {
    const auto nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const auto& a : args) argv.push_back(a.c_str());
  const std::string joined = JoinCommandLine(static_cast<int>(argv.size()), argv.data());
  CheckParsed(joined, ParseCommandLine(joined));
  return 0;
}

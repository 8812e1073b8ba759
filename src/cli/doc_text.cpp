/*
 * Builds a flag's display name and refills text word by word into indented lines.
 */
#include "cli/doc_text.h"

#include <sstream>

std::string FlagNames(const FlagRow& flag) {
  std::string names;
  if (flag.shortName) names = std::string("-") + flag.shortName + ", ";
  names += "--" + std::string(flag.name);
  if (flag.arity == Arity::Required) names += " " + std::string(flag.valueName);
  if (flag.arity == Arity::Optional) names += "[=" + std::string(flag.valueName) + "]";
  return names;
}

std::string Wrap(std::string_view text, std::size_t indent, std::size_t width) {
  std::string out;
  std::string line;
  std::istringstream words{std::string(text)};
  std::string word;
  while (words >> word) {
    // The 1 is the blank before the word: indent 2, a line of 4 and a word of 3 make 10, which
    // still fits width 10. A word too long for the width gets its own line, uncut.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

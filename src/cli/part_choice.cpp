/*
 * Looks a typed part name up in the part database and returns either the database's own spelling
 * or a ready error text.
 */
#include "cli/part_choice.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "cli/suggestion.h"
#include "config/part_database.h"

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so a mere prefix does not match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

PartChoice ChoosePart(const std::string& partDbPath, std::string_view given) {
  // When the names cannot be listed the list is empty, so whatever was typed is refused.
  const std::vector<std::string> names =
      PartDatabase(partDbPath).ListPartNames().value_or(std::vector<std::string>{});
  const auto same = std::find_if(names.begin(), names.end(),
                                 [&](const std::string& name) { return SameLetters(name, given); });
  if (same != names.end()) return {*same, ""};
  // The views point into `names`, which must stay unchanged while they are used.
  const std::vector<std::string_view> views(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return {"", "--part " + std::string(given) + ": not a part of the part database" +
                  DidYouMean(ClosestName(given, views)) + "; it holds " + list};
}

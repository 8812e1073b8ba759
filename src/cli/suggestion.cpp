/*
 * Finds the one known name that a mistyped word is close to and words it as a hint. ClosestName
 * measures the edits to each name and gives up on a tie, and DidYouMean turns its result, or the
 * lack of one, into text.
 */
#include "cli/suggestion.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

char Folded(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edits from `a` to `b`: insertions, deletions, substitutions and swaps of
// two neighbouring letters, each counting one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::size_t columns = b.size() + 1;
  // Cell (i, j) holds the edits from the first i letters of `a` to the first j of `b`, stored row
  // by row.
  std::vector<std::size_t> d((a.size() + 1) * columns);
  const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * columns + j]; };
  // Reaching an empty string takes one deletion per letter.
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
      // Makes "ab" to "ba" one edit instead of two substitutions.
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) &&
          Folded(a[i - 2]) == Folded(b[j - 1])) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(a.size(), b.size());
}

// How many edits still read as the same word: one for a short word, two
// from five letters on.
constexpr std::size_t kShortWord = 5;
std::size_t EditsAllowed(std::string_view word) {
  return word.size() < kShortWord ? 1 : 2;
}

}  // namespace

std::optional<std::string> ClosestName(std::string_view word,
                                       std::span<const std::string_view> names) {
  std::optional<std::string> best;
  // One above the limit, so that `<` admits the limit itself: five letters allow 2 edits and start
  // at 3.
  std::size_t bestDistance = EditsAllowed(word) + 1;
  bool tie = false;
  for (const std::string_view name : names) {
    const std::size_t distance = EditDistance(word, name);
    if (distance < bestDistance) {
      best = std::string(name);
      bestDistance = distance;
      // A closer name makes an earlier tie irrelevant.
      tie = false;
    } else if (distance == bestDistance && best) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

std::string DidYouMean(const std::optional<std::string>& name) {
  return name ? " (did you mean " + *name + "?)" : "";
}

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The name among `names` that a mistyped `word` most likely meant: the one
// fewest edits away (a letter added, dropped, changed, or two neighbours
// swapped), letter case aside, when it is close enough to be a slip of the
// fingers rather than another word; nullopt when none is, or when two are
// equally close.
std::optional<std::string> ClosestName(std::string_view word,
                                       std::span<const std::string_view> names);

// "" or " (did you mean NAME?)", for the end of an error line.
std::string DidYouMean(const std::optional<std::string>& name);

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/flag_table.h"

// Pieces of text that help and the man page share.

// "-p, --port PORT", "--run[=ADDR]".
std::string FlagNames(const FlagRow& flag);

// Breaks `text` into lines of at most `width` characters, each after
// `indent` blanks.
std::string Wrap(std::string_view text, std::size_t indent, std::size_t width);

#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/flag_table.h"

// Whether a command line is meant for the flag form: its first argument is
// a command of the table (help and version too) or begins with "-", or there
// are several arguments and none is an "xx=VALUE" option, or it is one word
// close to a command's name that names no settings file. The settings-file form is a
// settings name or an option such as af=, then such options; a line with
// options and a mistyped token among them is the settings-file form's, which
// names the token.
bool IsFlagForm(std::span<const char* const> args);

struct FlagParse {
  FlagRequest request;
  std::string error;  // a usage error, one line without the program's name; "" when fine
};

// Reads the arguments after the program's name against the tables:
// `--flag VALUE`, `--flag=VALUE`, `-f VALUE`, `-fVALUE`, `--` before an
// operand that begins with "-". Unknown commands and flags, a flag the
// command does not take, a missing or extra value or operand and values a
// flag refuses are usage errors. Touches no file.
FlagParse ParseFlags(std::span<const char* const> args);

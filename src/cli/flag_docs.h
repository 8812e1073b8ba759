#pragma once

#include <string>

// Texts made from the flag form's tables (cli/flag_table.h), so that help,
// man page and completion never list another set of commands and flags
// than the parser takes.

// pelwick-cli --help: the flag form, the settings-file form, exit statuses.
std::string CliHelpText();

// pelwick --help.
std::string WindowHelpText();

// The manual page pelwick-cli(1), in roff.
std::string CliManPage();
// The manual page pelwick(1), in roff.
std::string WindowManPage();

// A bash completion script for pelwick-cli: commands, the flags each takes,
// and the values of --port, --part, --baud and --settings (ports and parts
// are asked from the program being completed).
std::string BashCompletion();

// The one-line hint a usage error ends with.
inline constexpr const char* kHelpHint = "Try 'pelwick-cli --help' for more information.";

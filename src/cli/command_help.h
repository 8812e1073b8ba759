#pragma once

#include <string>

#include "cli/flag_table.h"

// `pelwick-cli COMMAND --help` and `pelwick-cli help COMMAND`: the command's
// usage, what it does and the flags it takes, from the same tables as the
// whole help.
std::string CommandHelpText(Command command);

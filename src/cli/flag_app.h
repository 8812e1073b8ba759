#pragma once

#include <span>

// Runs a flag-form command line (the arguments after the program's name):
// usage errors end with 64 before any port is opened or file written; a
// job ends with the status of the exit status table. Returns the status.
int RunFlagForm(std::span<const char* const> args);

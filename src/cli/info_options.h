#pragma once

// --help or --version as the only argument: prints `usage` or the version on
// stdout and gives true, so the program ends with status 0.
bool PrintInfoOption(int argc, const char* const argv[], const char* usage);

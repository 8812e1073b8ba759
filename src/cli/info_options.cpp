/*
 * Matches a lone argument exactly and prints to stdout; otherwise it prints nothing.
 */
#include "cli/info_options.h"

#include <cstring>
#include <iostream>

#include "config/program_info.h"

bool PrintInfoOption(int argc, const char* const argv[], const char* usage) {
  // argc counts the program name, so 2 means one argument.
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::cout << usage;
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::cout << kVersionLine << '\n';
    return true;
  }
  return false;
}

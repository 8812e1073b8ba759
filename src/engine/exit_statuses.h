#pragma once

#include <span>
#include <string>
#include <string_view>

// The exit status that the flag form gives for a usage error; the job's
// records give it too for a setting that can not be used.
inline constexpr int kExitUsage = 64;

// The exit statuses and what they mean, for help, the man page and the job log.
struct ExitStatusRow {
  int status;
  std::string_view meaning;
};
std::span<const ExitStatusRow> ExitStatusTable();
// What exit status `status` means, from the table; "" for one it lacks.
std::string ExitStatusMeaning(int status);

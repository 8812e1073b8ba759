/*
 * Pairs exit statuses with their meanings in one table, which is handed out whole for listing or
 * searched by number for a single text.
 */
#include "engine/exit_statuses.h"

#include "engine/step_outcome.h"

namespace {

constexpr ExitStatusRow kExitStatuses[] = {
    {0, "done (or mass erase done)"},
    {1, "flash error"},
    {2,
     "program file missing, unreadable, damaged or of no known kind, or part database not "
     "found"},
    {3, "a record lies outside the part's flash"},
    {4,
     "port failure (the reason is printed), or no ID string from the board within the probe "
     "time limit"},
    {5, "an erase or verify packet refused or left unanswered"},
    {6, "the board is not the part named"},
    {7, "a write packet refused or left unanswered"},
    {8, "the board's answers are out of step with the packets: check the line"},
    {9, "flash protection requested: not supported"},
    {kExitUsage, "usage error: nothing was opened or written"},
    {kEndStopped, "stopped (Ctrl-C, SIGTERM): the message says what the board holds"},
};

}  // namespace

std::span<const ExitStatusRow> ExitStatusTable() {
  return kExitStatuses;
}

// The rows are searched from the top and the first match is given, so a status has to stand in the
// table once. The numbers may have gaps, as between 9 and kExitUsage, 64.
std::string ExitStatusMeaning(int status) {
  for (const ExitStatusRow& row : kExitStatuses) {
    if (row.status == status) return std::string(row.meaning);
  }
  return "";
}

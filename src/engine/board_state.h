#pragma once

#include <optional>
#include <string>

// What a job that ended on a stop request left on the board, from the
// packets it had sent (a packet cut short by the stop counts as sent).
enum class BoardState {
  Untouched,           // nothing erased or written
  Erased,              // pages (or the whole flash) erased, nothing written
  PartlyWritten,       // part of the file written: the program is incomplete
  WrittenNotVerified,  // the whole file written, the comparison not finished
  NotStarted,          // a Run step stopped: the program kept, perhaps not started
};

// The line (and, unattended, the message on standard error) that ends a
// stopped session or Run step.
std::string StoppedText(BoardState state);

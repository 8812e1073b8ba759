#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/board_job.h"
#include "cli/board_records.h"
#include "cli/interrupt.h"
#include "cli/script_window.h"

// One board of a command that works on several.
struct BoardPort {
  std::string label;       // "ttyUSB1": how its lines, events and table row name it
  std::string devicePath;  // what its worker opens
};

// A write on several boards at once.
struct ManyBoardsRun {
  BoardJobPlan plan;  // the same for every board but the port
  std::vector<BoardPort> boards;
  bool run = false;  // the program is started after the job
  bool stopOnFirstFailure = false;
  ScriptOutput output;  // quiet, verbose, json; the port is each board's
  // One line per board, redrawn in place, instead of a line per event (a
  // terminal on standard output).
  bool live = false;
  // Ctrl-C: every board stops at its next packet, as one board does.
  const InterruptStop* interrupt = nullptr;
  // When given, gets each board's job summary, in port order, at the end.
  std::vector<JobSummary>* summaries = nullptr;
  // The board's first line (its port), before its worker starts.
  std::function<void(ScriptWindow&, const BoardPort&)> introduce;
  // Each board's serial number and log line, when asked for.
  BoardRecords* records = nullptr;
};

// Runs one worker per board, all at once, and waits for every one of them.
// Each board's lines begin with its label and its JSON events carry it as
// "port"; with `live` each board has one line that shows its part, step
// and percent instead, and its errors follow at the end. A failure ends the
// others at their next packet when stopOnFirstFailure is set. Ends with a
// table (port, board ID, result, bytes, time), or with --json a "result"
// event that lists the boards. Returns 0 when every board succeeded, else
// the end code of the first board in port order that failed by itself (a
// board that ended on a stop request counts only when none did). A board
// is told as stopped only when it ended on the stop request: one that had
// finished, or failed by itself, before the request reached it keeps its
// own result.
int RunManyBoards(const ManyBoardsRun& run, std::ostream& out, std::ostream& err);

#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "cli/flag_table.h"
#include "cli/interrupt.h"
#include "cli/script_window.h"
#include "config/job_choices.h"
#include "engine/job_hex_file.h"
#include "engine/loader_flags.h"

// One board's part of a flag-form command: what its worker is given.
struct BoardJobPlan {
  Command command = Command::Write;
  // The port, the part and what the job does; write with massErase: the
  // write follows the power cycle.
  JobChoices choices;
  // write: the file as the command read and checked it; shared by boards.
  std::shared_ptr<const JobHexFile> file;
  std::chrono::milliseconds probeLimit{0};  // how long to wait for the ID string
};

// Runs the sessions the command needs on one board, with a worker of its
// own that tells `window`. `flags` are the caller's, so that it can stop the
// job (flags.stop) from another thread. With `interrupt` (whose stop request
// is flags.stop), a Ctrl-C that came before a session began still stops it.
// Returns the end code once the worker has wound down.
int RunBoardJob(const BoardJobPlan& plan, LoaderFlags& flags, ScriptWindow& window,
                const InterruptStop* interrupt = nullptr);

// The line that closes a job that succeeded: "wrote 3168 bytes in 0.9 s
// (27.5 kbit/s), verified, program started".
std::string DoneText(Command command, bool run, const JobSummary& summary);

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/job_choices.h"
#include "engine/id_check.h"
#include "engine/job_hex_file.h"
#include "engine/step_outcome.h"
#include "engine/worker_context.h"

// The job that follows a correct ID string: erase (the whole flash or the
// pages the file touches), write every record, verify, report on
// protection, ask for the Run step when Autorun is on. Tells each failure
// where it happens and gives what the job came to; the worker ends the
// session with it. The job works from
// `readFile` when it is given, otherwise it reads the choices' file; a
// mass erase needs no file. `board` is what the ID string told of the
// board on the line.
StepOutcome RunFlashJob(const WorkerContext& context, const JobChoices& choices,
                        std::shared_ptr<const JobHexFile> readFile, const IdentifiedBoard& board);

// The line that tells the user how to start the program: the run button is
// labelled "Reset" when the run address is 1.
std::string RunHintLine(std::int32_t address);

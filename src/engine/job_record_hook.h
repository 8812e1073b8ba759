#pragma once

#include <memory>
#include <string>

#include "engine/job_hex_file.h"
#include "engine/job_tally.h"
#include "engine/step_outcome.h"

// What a step of the records came to: kEndOk, or the end code and why.
struct RecordOutcome {
  int status = kEndOk;
  std::string message;  // "" when all went well

  bool Ok() const { return status == kEndOk && message.empty(); }
};

// What a front end keeps of each job the worker runs (a line in the job
// log, a serial number in the board): one call before the job touches the
// board, one after it has ended.
class JobRecordHook {
 public:
  virtual ~JobRecordHook() = default;

  struct Start {
    RecordOutcome outcome;  // not Ok: the job ends with it before the port is opened
    // What the job writes: the file it was given, or the board's own image
    // with its serial number.
    std::shared_ptr<const JobHexFile> file;
    std::string line;  // a status line for the user, "" for none
  };
  // Before the session opens `port`; `file` is what the job would write
  // (null for a mass erase).
  virtual Start BeforeJob(const std::string& port, std::shared_ptr<const JobHexFile> file) = 0;
  // After the job ended with `status` (its Run step included) and did
  // `counts`: the status it ends with (kEndFileOpen for a job that went
  // well but could not be recorded) and why.
  virtual RecordOutcome AfterJob(int status, const JobCounts& counts) = 0;
};

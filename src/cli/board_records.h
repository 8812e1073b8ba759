#pragma once

#include <string>

#include "cli/board_job.h"
#include "cli/flag_table.h"
#include "cli/script_window.h"
#include "production/job_records.h"

// The production records of a flag-form job (JobRecords, as the flags ask
// for them), told in the flag form's own lines and events.
class BoardRecords {
 public:
  BoardRecords(const FlagRequest& request, std::string part, std::string partDbPath);

  // See JobRecords.
  void ReadFileBefore(const std::string& path) { records_.ReadFileBefore(path); }
  RecordOutcome ReadFileAfter(const std::string& path) { return records_.ReadFileAfter(path); }
  RecordOutcome Check(const JobHexFile* file) { return records_.Check(file); }

  using Board = JobRecords::Board;
  // Before a board's job: takes its number and gives the plan the board's
  // own image. Not kEndOk: the board must not be touched, and that code
  // ends its job.
  int BeforeBoard(BoardJobPlan& plan, ScriptWindow& window, Board& board);
  // After it: its line in the log. The board's end code, or kEndFileOpen for
  // a job that went well but could not be logged.
  int AfterBoard(int status, ScriptWindow& window, const Board& board);

 private:
  JobRecords records_;
};

#pragma once

#include <memory>
#include <string>

#include "config/download_settings.h"
#include "config/job_choices.h"
#include "engine/job_record_hook.h"
#include "engine/loader_window.h"
#include "engine/start_file_check.h"
#include "production/job_records.h"

// The records of the jobs the worker runs (SerialThread::SetJobRecords):
// each job takes its board's number before the port is opened and appends
// its line once it has ended.
class WorkerRecords : public JobRecordHook {
 public:
  WorkerRecords(RecordRequest request, std::string part, std::string partDbPath)
      : records_(std::move(request), std::move(part), std::move(partDbPath)) {}

  JobRecords& Records() { return records_; }

  Start BeforeJob(const std::string& port, std::shared_ptr<const JobHexFile> file) override;
  RecordOutcome AfterJob(int status, const JobCounts& counts) override;

 private:
  JobRecords records_;
  JobRecords::Board board_;  // the job that runs
};

// What a front end of the worker checks at Start, before any port is
// opened: the job's file (CheckFileAtStart) and the records the settings
// ask for.
struct RecordedStart {
  StartFileCheck file;
  // Not Ok: the records can not be kept, and the job must not start. The
  // file's problem, if it has one, comes first.
  RecordOutcome refusal;
  std::shared_ptr<JobRecordHook> records;  // null when none are asked for

  bool Ok() const { return file.Ok() && refusal.Ok(); }
};
// `choices` are the job's, as the front end made them from `settings`;
// `alreadyRead` as CheckFileAtStart takes it.
RecordedStart CheckStartWithRecords(const DownloadSettings& settings, const JobChoices& choices,
                                    LoaderWindow& window, JobHexFileReading* alreadyRead = nullptr);

/*
 * Connects the worker's jobs to JobRecords, first at Start and then around each job.
 * CheckStartWithRecords builds a WorkerRecords if the settings ask for records, and hands it out
 * only when every check has passed. For each job BeforeJob fills board_ and AfterJob reads it
 * back, so the two must be called in pairs, one job at a time.
 */
#include "production/worker_records.h"

#include "config/job_choices.h"
#include "engine/job_messages.h"
#include "production/record_settings.h"

JobRecordHook::Start WorkerRecords::BeforeJob(const std::string& port,
                                              std::shared_ptr<const JobHexFile> file) {
  // Clears what the previous job left, so its serial number can not show up in this job's message
  // or record.
  board_ = JobRecords::Board();
  Start start;
  start.file = std::move(file);
  start.outcome = records_.BeforeBoard(port, board_, start.file);
  if (start.outcome.Ok() && board_.serial) {
    start.line = "Serial number " + std::to_string(*board_.serial) + " at " +
                 AddressText(records_.SerialOffset()) + ".";
  }
  return start;
}

RecordOutcome WorkerRecords::AfterJob(int status, const JobCounts& counts) {
  return records_.AfterBoard(status, counts, board_);
}

RecordedStart CheckStartWithRecords(const DownloadSettings& settings, const JobChoices& choices,
                                    LoaderWindow& window, JobHexFileReading* alreadyRead) {
  RecordedStart start;
  const RecordSettings asked = RecordSettingsFrom(settings);
  if (!asked.problem.Ok()) {
    start.refusal = asked.problem;
    return start;
  }
  std::shared_ptr<WorkerRecords> records;
  if (asked.request.Wanted()) {
    records = std::make_shared<WorkerRecords>(asked.request, choices.part, choices.partDbPath);
    // ReadFileBefore and ReadFileAfter must stay on either side of CheckFileAtStart. A mass erase
    // skips both.
    if (!choices.massErase) records->Records().ReadFileBefore(choices.file);
  }
  start.file = CheckFileAtStart(choices, window, alreadyRead);
  // A file problem is returned in start.file, with refusal and records left at their defaults.
  if (!records || !start.file.Ok()) return start;
  if (!choices.massErase) {
    start.refusal = records->Records().ReadFileAfter(choices.file);
    if (!start.refusal.Ok()) return start;
  }
  start.refusal = records->Records().Check(start.file.file.get());
  if (start.refusal.Ok()) start.records = std::move(records);
  return start;
}

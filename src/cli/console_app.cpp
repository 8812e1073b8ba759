#include "cli/console_app.h"

#include <iostream>

#include "cli/console_window.h"
#include "cli/interrupt.h"
#include "cli/terminal.h"
#include "config/job_choices.h"
#include "config/settings_file.h"
#include "engine/job_messages.h"
#include "engine/probe_time_limit.h"
#include "engine/serial_thread.h"
#include "engine/start_file_check.h"
#include "engine/worker_context.h"
#include "production/worker_records.h"

namespace {

// A file that can't be used ends the run before the port is opened, with
// the lines scripts of this form know a failed job by.
int RefuseFile(ConsoleWindow& window, const HexFileProblem& problem) {
  if (problem.fault == HexFileFault::kCannotOpen) window.ReportUnattended(kFileOpenError);
  window.ReportUnattended(problem.Message());
  for (const std::string& line : FlashErrorLines()) window.AddStatusLine(line);
  return problem.endCode;
}

// Records that can not be kept end the run the same way.
int RefuseRecords(ConsoleWindow& window, const RecordOutcome& refusal) {
  window.ReportUnattended(refusal.message);
  for (const std::string& line : FlashErrorLines()) window.AddStatusLine(line);
  return refusal.status;
}

}  // namespace

int RunConsoleApp(const StartupResult& startup) {
  const DownloadSettings& settings = startup.settings;
  SettingsStore store(settings);
  LoaderFlags flags;
  ConsoleWindow window(std::cout, std::cerr, StandardErrorIsTerminal(), settings.Port,
                       settings.Baud);
  for (const std::string& line : OpeningLines(settings.Port, settings.Baud)) {
    window.AddStatusLine(line);
  }
  const RecordedStart start = CheckStartWithRecords(settings, JobChoicesFrom(settings), window);
  if (!start.file.Ok()) return RefuseFile(window, *start.file.problem);
  if (!start.refusal.Ok()) return RefuseRecords(window, start.refusal);

  SerialThread worker(flags, window, store);
  worker.SetReadFile(start.file.file);
  worker.SetJobRecords(start.records);
  worker.SetProbeTimeLimit(UnattendedProbeTimeLimit(std::cerr));
  flags.m_nAutoMode = kAutoModeUnattended;
  flags.RequestSession();
  // After the session's start, which clears the stop request; a signal
  // before this point ends the program before it touched the port.
  const InterruptStop interrupt(flags.stop);
  worker.Resume();

  const int code = window.WaitForEnd();
  flags.WaitForWindDown(kWindDownLimit);
  return code;
}

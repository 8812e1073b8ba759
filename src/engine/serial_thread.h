#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "config/download_settings.h"
#include "config/job_choices.h"
#include "engine/id_check.h"
#include "engine/job_hex_file.h"
#include "engine/job_record_hook.h"
#include "engine/loader_flags.h"
#include "engine/loader_window.h"
#include "engine/step_outcome.h"
#include "engine/tallying_window.h"
#include "engine/worker_context.h"
#include "serial/serial_port.h"

// The download worker: owns the serial line while a session or a Run step
// runs, and drives the window only through LoaderWindow.
//
// Stopping: flags.stop.Request() (from any thread, or a signal handler)
// ends the session or Run step in progress at once: the port's waits
// return, the flash job sends no further packet, a status line says what
// the board holds (BoardState), unattended runs end with kEndStopped, and
// the port is closed. Nothing is reported when the worker is idle.
// Destroying the worker stops it the same way.
class SerialThread {
 public:
  // Each session and Run step works with what `choices` gives as it begins.
  SerialThread(LoaderFlags& flags, LoaderWindow& window, std::function<JobChoices()> choices);
  // The choices of the record as it stands when each begins.
  SerialThread(LoaderFlags& flags, LoaderWindow& window, SettingsStore& settings);
  ~SerialThread();  // stops the loop and joins it
  SerialThread(const SerialThread&) = delete;
  SerialThread& operator=(const SerialThread&) = delete;

  // In unattended mode, a session that has had no correct ID string this
  // long after opening the port ends with a port failure, so a script never
  // waits forever on a board that does not answer. Zero (the default) waits
  // without limit. Set before the first Resume.
  void SetProbeTimeLimit(std::chrono::milliseconds limit) { probeLimit_ = limit; }

  // The file as a front end has read and checked it already: every job of
  // this worker works from this one reading and does not read the
  // settings' File. Several workers may share one. Without it (null, the
  // default) each job reads File itself. Set while no session runs, before
  // the Resume that starts the next one.
  void SetReadFile(std::shared_ptr<const JobHexFile> file) { readFile_ = std::move(file); }

  // What is kept of each job (a session and the Run step that follows it):
  // asked before the session opens the port and told when the job ends.
  // Null (the default) keeps nothing. Set like SetReadFile.
  void SetJobRecords(std::shared_ptr<JobRecordHook> records) { records_ = std::move(records); }

  // The first call starts the loop; later calls only wake it.
  void Resume();

 private:
  void Run();
  bool WantsRunStep() const;
  void RunStep();
  StepOutcome SendRunPacket(const JobChoices& choices);
  // Tells what a step came to and ends the run with it.
  void Report(const StepOutcome& outcome);
  // Unattended, ends the run with the outcome's end code (the window keeps
  // the first code it is given); interactive runs do not end.
  void EndRun(const StepOutcome& outcome);
  // Ends the session after a flash job, whose failures it has told already:
  // the job's end code, or the Run step that follows a job that went well,
  // and the window ready for a new Start.
  void EndJob(StepOutcome job, const JobChoices& choices);
  // A session begins: the records' turn before the port is opened. False
  // when they end it.
  bool BeginRecord(const JobChoices& choices);
  // The job has ended with `outcome`: its record is kept, and a record that
  // could not be kept may change the outcome.
  StepOutcome Recorded(StepOutcome outcome);
  void SessionStep();
  void OpenForSession();
  void ReadForId();
  bool WriteProbe();
  // A wrong part fails the session; the caller ends it.
  StepOutcome CheckId(const std::string& received);
  void EndAfterProbeTimeLimit();

  LoaderFlags& flags_;
  // The front end's window, with the job's counts taken on the way.
  TallyingWindow tally_;
  LoaderWindow& window_;
  const std::function<JobChoices()> choices_;
  CSerialPort port_;
  LoaderLink link_{port_};
  // Set by the destructor: the loop ends.
  std::atomic<bool> quit_{false};
  WorkerContext context_;
  std::shared_ptr<const JobHexFile> readFile_;
  std::shared_ptr<JobRecordHook> records_;
  // The session's own file: readFile_, or the board's image the records gave.
  std::shared_ptr<const JobHexFile> jobFile_;
  bool recordPending_ = false;  // a job began whose record is still to be kept
  // What the last correct ID string told; set afresh by every one.
  IdentifiedBoard board_;
  std::chrono::milliseconds probeLimit_{0};
  std::chrono::steady_clock::time_point sessionOpened_;
  std::thread thread_;
};

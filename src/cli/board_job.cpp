#include "cli/board_job.h"

#include <cstdio>
#include <mutex>

#include "engine/board_state.h"
#include "engine/job_summary.h"
#include "engine/serial_thread.h"
#include "engine/step_outcome.h"

namespace {

// One probe-and-job session; its end code.
int Session(LoaderFlags& flags, SerialThread& worker, ScriptWindow& window,
            const InterruptStop* interrupt) {
  flags.RequestSession();
  // A session's start clears the stop: one asked for before it still holds.
  if (interrupt && interrupt->Caught()) flags.stop.Request();
  worker.Resume();
  return window.WaitForEnd();
}

// ", 2 packets resent" when answers were lost on the way.
std::string ResentText(const JobSummary& summary) {
  if (summary.resent == 0) return "";
  return ", " + std::to_string(summary.resent) +
         (summary.resent == 1 ? " packet resent" : " packets resent");
}

}  // namespace

int RunBoardJob(const BoardJobPlan& plan, LoaderFlags& flags, ScriptWindow& window,
                const InterruptStop* interrupt) {
  const bool writeAfterMassErase = plan.command == Command::Write && plan.choices.massErase;
  // What the next session does; changed only while the worker is idle.
  std::mutex choicesMutex;
  JobChoices choices = plan.choices;
  // The Run step comes last, after the write and verify that follow the
  // power cycle, never straight after the mass erase.
  if (writeAfterMassErase) choices.autorun = false;
  SerialThread worker(flags, window, [&] {
    const std::lock_guard lock(choicesMutex);
    return choices;
  });
  worker.SetReadFile(plan.file);
  worker.SetProbeTimeLimit(plan.probeLimit);
  flags.m_nAutoMode = kAutoModeUnattended;

  int status = 0;
  if (plan.command == Command::Run) {
    flags.m_bRunRequest = 1;
    worker.Resume();
    status = window.WaitForEnd();
  } else {
    status = Session(flags, worker, window, interrupt);
    if (status == kEndOk && writeAfterMassErase) {
      flags.WaitForWindDown(kWindDownLimit);
      // A stop that came after the mass erase went through would be cleared
      // by the next session's start: the job ends here instead.
      if (flags.stop.Requested() || (interrupt && interrupt->Caught())) {
        window.Stopped(BoardState::Erased);
        window.Error(StoppedText(BoardState::Erased));
        return kEndStopped;
      }
      window.Say("mass erase done: cycle the board's power; waiting for its boot loader",
                 window.Event("power-cycle"));
      window.Rearm();
      {
        const std::lock_guard lock(choicesMutex);
        choices.massErase = false;
        choices.autorun = plan.choices.autorun;
      }
      status = Session(flags, worker, window, interrupt);
    }
  }
  flags.WaitForWindDown(kWindDownLimit);
  return status;
}

std::string DoneText(Command command, bool run, const JobSummary& summary) {
  char text[160];
  switch (command) {
    case Command::Write: {
      const char* started = run ? ", program started" : "";
      if (summary.pagesChecked && summary.pagesUnchanged == *summary.pagesChecked) {
        std::snprintf(text, sizeof text,
                      "all %d pages unchanged, nothing written (checked in %.1f s)",
                      *summary.pagesChecked, summary.seconds);
        return text + ResentText(summary) + started;
      }
      std::string line = "wrote " + TransferFigures(summary.bytesWritten, summary.seconds) +
                         (summary.verified ? ", verified" : ", not verified");
      if (summary.pagesChecked) {
        std::snprintf(text, sizeof text, "; %d of %d pages unchanged, %d written",
                      summary.pagesUnchanged, *summary.pagesChecked,
                      *summary.pagesChecked - summary.pagesUnchanged);
        line += text;
      }
      return line + ResentText(summary) + started;
    }
    case Command::Erase:
      std::snprintf(text, sizeof text,
                    "erased the whole flash in %.1f s; cycle the board's power before writing",
                    summary.seconds);
      return text;
    case Command::Run:
      return "started the program";
    default:
      return "";
  }
}

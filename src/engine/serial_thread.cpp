#include "engine/serial_thread.h"

#include <cstring>

#include "config/part_database.h"
#include "engine/flash_job.h"
#include "engine/id_check.h"
#include "engine/job_messages.h"
#include "engine/loader_link.h"
#include "engine/printable_text.h"

namespace {

// A probe byte the port has not taken in this long means the line is dead.
constexpr auto kProbeWriteLimit = std::chrono::seconds(5);
constexpr auto kProbeWriteRetry = std::chrono::milliseconds(10);
constexpr std::uint32_t kIdStringMax = 24;

}  // namespace

SerialThread::SerialThread(LoaderFlags& flags, LoaderWindow& window, SettingsStore& settings)
    : SerialThread(flags, window, [&settings] { return JobChoicesFrom(settings.Snapshot()); }) {}

SerialThread::SerialThread(LoaderFlags& flags, LoaderWindow& window,
                           std::function<JobChoices()> choices)
    : flags_(flags),
      tally_(window),
      window_(tally_),
      choices_(std::move(choices)),
      context_{flags_, window_, port_, link_} {
  port_.SetStopRequest(&flags_.stop);
  link_.SetAnswerReport([this](const LoaderPacket& packet, PacketResult result) {
    window_.PacketAnswered(packet, result);
  });
  link_.SetRetryReport([this](const std::string& line) { window_.PacketResent(line); });
  // Unattended, nobody is there to dismiss a box: the text goes where the
  // other failures of such a run go.
  port_.SetMessageHandler([this](const std::string& text) {
    if (context_.Unattended()) {
      window_.ReportUnattended(text);
    } else {
      window_.ShowMessage(text);
    }
  });
}

SerialThread::~SerialThread() {
  quit_ = true;
  flags_.stop.Request();
  flags_.Wake();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void SerialThread::Resume() {
  if (thread_.joinable()) {
    flags_.Wake();
  } else {
    thread_ = std::thread([this] { Run(); });
  }
}

bool SerialThread::WantsRunStep() const {
  return flags_.m_bRunRequest.load() != 0 || flags_.m_nAutoMode.load() == kAutoModeRunNow;
}

void SerialThread::Run() {
  while (!quit_) {
    const bool runStep = WantsRunStep();
    if (runStep) {
      RunStep();
    }
    while (flags_.m_bActive.load() != 0 && !quit_) {
      SessionStep();
    }
    if (!runStep) {
      flags_.WaitUntil([this] { return WantsRunStep() || flags_.m_bActive.load() != 0; }, quit_);
    }
  }
  port_.Close();
}

// The Run step leaves m_bActive alone: a Start pressed while it runs sets
// it, and the session follows the Run step instead of being lost.
void SerialThread::RunStep() {
  const JobChoices choices = choices_();
  // Decided before the step: its end turns a Run step due now back into a
  // plain unattended run.
  const bool unattended = context_.Unattended();
  bool openFailed = false;
  StepOutcome outcome;
  if (context_.Stopping()) {
    outcome = context_.SayStopped(BoardState::NotStarted);
  } else if (!port_.Open(choices.port, choices.baud, choices.baudSetting)) {
    // One report; pressing Run again retries.
    openFailed = true;
    outcome = StepOutcome::Failure(kEndPort, port_.LastOpenFailure().Text());
  } else {
    outcome = SendRunPacket(choices);
    port_.Close();
  }
  Report(Recorded(outcome));
  if (openFailed) {
    window_.StageReached(WorkerStage::RunNotOpened);
  }
  // One Run packet per request; unattended, the run then ends with its code.
  flags_.m_bRunRequest = 0;
  if (unattended) {
    flags_.m_nAutoMode = kAutoModeUnattended;
  }
  flags_.Wake();
}

StepOutcome SerialThread::SendRunPacket(const JobChoices& choices) {
  auto address = static_cast<std::uint32_t>(choices.runAddress);
  if (!board_.resetSupported && address != 0) {
    window_.AddStatusLine("\"Reset\" unsupported. Performing \"Run\" instead");
    address = 0;
  }
  // Not resent: a board that took the Run packet has left its boot loader,
  // and a second one would go to the program it started.
  link_.SetRetries(0);
  link_.Restart();
  if (context_.Send(RunPacket(address)) != PacketResult::Accepted) {
    if (context_.GaveUpForStop()) {
      return context_.SayStopped(BoardState::NotStarted);
    }
    window_.AddStatusLine("Run Communications failure.");
    window_.AddStatusLine("    Re-enter download to continue.");
    return StepOutcome::Failure(kEndPort);
  }
  window_.AddStatusLine("Running.");
  window_.StageReached(WorkerStage::ProgramStarted);
  return StepOutcome::EndsWith(kEndOk);
}

void SerialThread::Report(const StepOutcome& outcome) {
  context_.Tell(outcome);
  EndRun(outcome);
}

void SerialThread::EndRun(const StepOutcome& outcome) {
  if (context_.Unattended()) {
    window_.EndDialog(outcome.EndCode());
  }
}

void SerialThread::EndJob(StepOutcome job, const JobChoices& choices) {
  // A job that went well leaves the end code to the Run step that follows
  // it, unless it has decided one itself; a failed job never starts what it
  // may have left half written.
  const bool runFollows = context_.Unattended() && choices.autorun && !job.failed;
  // The record of a job that went well waits for the Run step it asked for.
  const bool runStepDue =
      !job.failed && !job.endCode && (runFollows || flags_.m_bRunRequest.load() != 0);
  if (!runStepDue) {
    job = Recorded(std::move(job));
  }
  if (!runFollows || job.endCode) {
    EndRun(job);
  }
  if (runFollows) {
    flags_.m_nAutoMode = kAutoModeRunNow;
  }
  window_.SetProgressPos(0);
  context_.EndSession();
}

bool SerialThread::BeginRecord(const JobChoices& choices) {
  tally_.Restart();
  jobFile_ = readFile_;
  if (!records_) {
    return true;
  }
  recordPending_ = true;
  JobRecordHook::Start start = records_->BeforeJob(choices.port, readFile_);
  if (start.outcome.Ok()) {
    jobFile_ = std::move(start.file);
    if (!start.line.empty()) {
      window_.AddStatusLine(start.line);
    }
    return true;
  }
  flags_.m_bActive = 0;
  flags_.Wake();
  Report(Recorded(StepOutcome::Failure(start.outcome.status, start.outcome.message)));
  window_.StageReached(WorkerStage::SessionNotOpened);
  return false;
}

StepOutcome SerialThread::Recorded(StepOutcome outcome) {
  if (!recordPending_) {
    return outcome;
  }
  recordPending_ = false;
  const RecordOutcome kept = records_->AfterJob(outcome.EndCode(), tally_.Counts());
  if (kept.message.empty()) {
    return outcome;
  }
  context_.Tell(StepOutcome::Failure(kept.status, kept.message));
  if (kept.status != outcome.EndCode()) {
    outcome.failed = true;
    outcome.endCode = kept.status;
  }
  return outcome;
}

void SerialThread::SessionStep() {
  // A job stops by itself at its next packet; this is a session still
  // waiting for the board.
  if (context_.Stopping() && flags_.m_bFlashRequest.load() == 0) {
    Report(Recorded(context_.SayStopped(BoardState::Untouched)));
    context_.EndSession();
    return;
  }
  if (port_.IsOpen() == 0 && flags_.m_bStarted.load() != 0) {
    OpenForSession();
    return;
  }
  if (flags_.m_bStarted.load() != 0) {
    ReadForId();
  }
  if (flags_.m_bFlashRequest.load() != 0 && !quit_) {
    const JobChoices choices = choices_();
    EndJob(RunFlashJob(context_, choices, jobFile_, board_), choices);
  }
}

void SerialThread::OpenForSession() {
  const JobChoices choices = choices_();
  if (!BeginRecord(choices)) {
    return;
  }
  if (port_.Open(choices.port, choices.baud, choices.baudSetting) == 0) {
    flags_.m_bActive = 0;
    flags_.Wake();
    Report(Recorded(StepOutcome::Failure(kEndPort, port_.LastOpenFailure().Text())));
    window_.StageReached(WorkerStage::SessionNotOpened);
    return;
  }
  sessionOpened_ = std::chrono::steady_clock::now();
  window_.StageReached(WorkerStage::SessionOpened);
  window_.AddStatusLine(ReadyLine(choices.baudSetting));
  window_.AddStatusLine("    Press Download and pulse Reset on hardware.");
  // A board already waiting in its boot loader answers the first probe; it
  // need not wait out a read that finds the line quiet.
  if (flags_.m_bProbe.load() != 0 && !WriteProbe()) {
    Report(StepOutcome::Failure(kEndPort, kCannotWritePort));
    context_.EndSession();
  }
}

void SerialThread::ReadForId() {
  std::uint8_t buffer[kIdStringMax + 1] = {};
  std::uint32_t received = 0;
  if (port_.Read(buffer, kIdStringMax, received) == 0) {
    Report(Recorded(StepOutcome::Failure(kEndPort, kCannotReadPort)));
    context_.EndSession();
    return;
  }
  // A stop ends the read with what had come: part of an ID, not judged.
  if (context_.Stopping()) {
    return;
  }
  if (received == 0) {
    if (flags_.m_bProbe.load() != 0 && !WriteProbe()) {
      Report(Recorded(StepOutcome::Failure(kEndPort, kCannotWritePort)));
      context_.EndSession();
      return;
    }
  } else {
    port_.Purge(PURGE_TXABORT | PURGE_TXCLEAR);
    const auto* text = reinterpret_cast<const char*>(buffer);
    const StepOutcome id = CheckId(std::string(text, strnlen(text, received)));
    if (id.failed) {
      context_.EndSession();
      Report(Recorded(id));
      return;
    }
  }
  if (flags_.m_bActive.load() != 0 && flags_.m_bFlashRequest.load() == 0 && context_.Unattended() &&
      probeLimit_.count() > 0 && std::chrono::steady_clock::now() - sessionOpened_ >= probeLimit_) {
    EndAfterProbeTimeLimit();
  }
}

bool SerialThread::WriteProbe() {
  const auto start = std::chrono::steady_clock::now();
  while (!context_.Stopping()) {
    std::uint32_t written = 0;
    port_.Write(&kProbeByte, 1, written);
    if (written == 1) {
      return true;
    }
    if (std::chrono::steady_clock::now() - start >= kProbeWriteLimit) {
      return false;
    }
    flags_.WaitFor([] { return false; }, quit_, kProbeWriteRetry);
  }
  return true;
}

StepOutcome SerialThread::CheckId(const std::string& received) {
  const JobChoices choices = choices_();
  // The board's text goes to a terminal too: line noise must not drive it.
  const std::string id = PrintableText(received);
  const std::string shown = id + " received.";
  switch (CheckIdString(received, choices.part)) {
    case IdVerdict::WrongFamily:
      window_.AddStatusLine(shown + "Waiting for correct ID string.");
      return StepOutcome::Done();
    case IdVerdict::WrongPart: {
      window_.AddStatusLine(shown + " Incorrect part detected.");
      window_.AddStatusLine("Select correct part from the Configure Dialog.");
      window_.SetProgressPos(0);
      // Unattended, nobody is there to select another part: the run ends.
      StepOutcome wrongPart = StepOutcome::Failure(
          kEndWrongPart,
          "Incorrect part detected: the board is not a " + choices.part + " but answered \"" + id +
              "\". Name the board's part for the job, or connect the board the job is for.");
      wrongPart.audience = StepOutcome::Audience::UnattendedOnly;
      return wrongPart;
    }
    case IdVerdict::Correct:
      break;
  }
  window_.AddStatusLine(shown);
  window_.BoardIdentified(id);
  flags_.m_bFlashRequest = 1;
  const KernelBound bound =
      LookUpKernelBound(PartDatabase(choices.partDbPath), received, choices.part);
  if (!bound.warning.empty()) {
    window_.Warn(bound.warning);
  }
  board_ = IdentifyBoard(received, bound);
  return StepOutcome::Done();
}

void SerialThread::EndAfterProbeTimeLimit() {
  const JobChoices choices = choices_();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(probeLimit_).count();
  Report(Recorded(StepOutcome::Failure(
      kEndPort, "No ID string from the board on " + choices.port + " within " +
                    std::to_string(seconds) +
                    " s: check the cable and that the board waits in its boot loader.")));
  context_.EndSession();
}

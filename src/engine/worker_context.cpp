#include "engine/worker_context.h"

#include <cstdint>

void WorkerContext::Tell(const StepOutcome& outcome) const {
  if (outcome.message.empty()) {
    return;
  }
  if (Unattended()) {
    window.ReportUnattended(outcome.message);
  } else if (outcome.audience == StepOutcome::Audience::Everyone) {
    window.ShowMessage(outcome.message);
  }
}

StepOutcome WorkerContext::SayStopped(BoardState state) const {
  StepOutcome outcome = StepOutcome::Failure(kEndStopped, StoppedText(state));
  // The status line tells a person at the window.
  outcome.audience = StepOutcome::Audience::UnattendedOnly;
  window.AddStatusLine(outcome.message);
  window.Stopped(state);
  return outcome;
}

PacketFault WorkerContext::WhyNotAccepted() const {
  if (GaveUpForStop()) {
    return PacketFault::Stopped;
  }
  if (link.OutOfStep()) {
    return PacketFault::OutOfStep;
  }
  // A live line gives nothing (or stray bytes) within one read time-out; a
  // line whose device is gone fails the read at once.
  std::uint8_t buffer[2];
  std::uint32_t received = 0;
  return port.Read(buffer, 1, received) != 0 ? PacketFault::Refused : PacketFault::LineGone;
}

StepOutcome WorkerContext::NotAccepted(PacketFault fault, StepOutcome refused) {
  switch (fault) {
    case PacketFault::Refused:
      return refused;
    case PacketFault::LineGone:
      return StepOutcome::Failure(kEndPort, kCannotReadPort);
    case PacketFault::OutOfStep:
      return StepOutcome::Failure(kEndOutOfStep, kOutOfStepText);
    case PacketFault::Stopped:
      break;
  }
  return StepOutcome::Failure();
}

StepOutcome WorkerContext::EndInStep() const {
  if (link.EndInStep()) {
    return StepOutcome::Done();
  }
  return NotAccepted(PacketFault::OutOfStep, StepOutcome::Failure());
}

void WorkerContext::EndSession() const {
  port.Close();
  flags.m_bStarted = 0;
  flags.m_bActive = 0;
  window.StageReached(WorkerStage::SessionEnded);
  // Whoever waits for the worker to go idle sees it at once.
  flags.Wake();
}

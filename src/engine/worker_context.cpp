#include "engine/worker_context.h"

#include <cstdint>

void WorkerContext::Fail(int code, const std::string& text) const {
  if (Unattended()) {
    window.ReportUnattended(text);
    window.EndDialog(code);
  } else {
    window.ShowMessage(text);
  }
}

void WorkerContext::ReportStopped(BoardState state) const {
  const std::string text = StoppedText(state);
  window.AddStatusLine(text);
  window.Stopped(state);
  if (Unattended()) {
    window.ReportUnattended(text);
    window.EndDialog(kEndStopped);
  }
}

bool WorkerContext::BoardRefused() const {
  if (Stopping()) {
    return false;
  }
  // A live line gives nothing (or stray bytes) within one read time-out; a
  // line whose device is gone fails the read at once.
  std::uint8_t buffer[2];
  std::uint32_t received = 0;
  if (port.Read(buffer, 1, received) != 0) {
    return true;
  }
  Fail(kEndPort, kCannotReadPort);
  return false;
}

void WorkerContext::EndSession() const {
  port.Close();
  window.SessionClosed();
  flags.m_bStarted = 0;
  flags.m_bActive = 0;
  window.EnableControl(IDC_START, true);
  window.EnableControl(IDC_FLASH, false);
  window.EnableControl(IDC_RESET, true);
  window.EnableControl(IDC_CONFIGURE, true);
  // Whoever waits for the worker to go idle sees it at once.
  flags.Wake();
}

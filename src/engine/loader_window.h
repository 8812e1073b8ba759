#pragma once

#include <cstdint>
#include <string>

// Control ids the worker enables and disables.
inline constexpr int IDC_FLASH = 1000;
inline constexpr int IDC_START = 1002;
inline constexpr int IDC_RESET = 1007;
inline constexpr int IDC_CONFIGURE = 1029;

// What the worker is doing with the board. Idle: the port is closed.
enum class JobStep { Idle, Probe, Erase, Write, Verify };

// What the worker may do to the window. Every call is synchronous: it
// returns when the window has done it.
class LoaderWindow {
 public:
  virtual ~LoaderWindow() = default;
  virtual void AddStatusLine(const std::string& text) = 0;
  virtual void SetProgressRange(int upper) = 0;
  virtual void SetProgressPos(int pos) = 0;
  virtual void EnableControl(int id, bool on) = 0;
  // A message box with an OK button; returns when it is dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
  // A message that unattended mode shows in no box: the console prints it
  // on standard error so a script's log says why the run failed.
  virtual void ReportUnattended(const std::string& text) = 0;
  // Ends the window with `code`; the first code of a run wins.
  virtual void EndDialog(int code) = 0;
  // The worker moved on to `step`. The desktop window labels its progress
  // bar with it and knows when the board is half written; a front end that
  // has no use for it ignores it.
  virtual void ShowStep(JobStep /*step*/) {}
  // A flash job that erased, wrote or verified has ended; `bytes` are the
  // data bytes of its file.
  virtual void JobEnded(bool /*succeeded*/, std::uint32_t /*bytes*/) {}
};

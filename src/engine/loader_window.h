#pragma once

#include <string>

// Control ids the worker enables and disables.
inline constexpr int IDC_FLASH = 1000;
inline constexpr int IDC_START = 1002;
inline constexpr int IDC_RESET = 1007;
inline constexpr int IDC_CONFIGURE = 1029;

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
  // A line for a verbose log, such as a packet sent again; a window that
  // keeps no such log ignores it.
  virtual void AddDetailLine(const std::string& text) { static_cast<void>(text); }
};

#pragma once

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>

#include "engine/loader_window.h"

// The window of the console front end: status lines on `out`, one per line
// as they come; message texts on `err`; a progress bar on `err` when it is a
// terminal. The first end code wins and wakes WaitForEnd.
class ConsoleWindow : public LoaderWindow {
 public:
  ConsoleWindow(std::ostream& out, std::ostream& err, bool progressBar);

  void AddStatusLine(const std::string& text) override;
  void SetProgressRange(int upper) override;
  void SetProgressPos(int pos) override;
  void EnableControl(int id, bool on) override;
  void ShowMessage(const std::string& text) override;
  void ReportUnattended(const std::string& text) override;
  void EndDialog(int code) override;

  // Blocks until the first end code arrives and gives it.
  int WaitForEnd();

 private:
  void ClearBar();
  void DrawBar();

  std::ostream& out_;
  std::ostream& err_;
  const bool progressBar_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool hasEnded_ = false;
  int endCode_ = 0;
  int range_ = 0;
  int pos_ = 0;
  int shownPercent_ = -1;  // -1: no bar on the screen
};

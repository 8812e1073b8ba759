#pragma once

#include <ostream>
#include <string>

#include "cli/console_base.h"

// The window of the settings-file form: status lines on `out`, one per line
// as they come; message texts on `err`; a progress bar on `err` when it is
// a terminal.
class ConsoleWindow : public ConsoleBase {
 public:
  ConsoleWindow(std::ostream& out, std::ostream& err, bool progressBar);

  void AddStatusLine(const std::string& text) override;
  void SetProgressRange(int upper) override;
  void SetProgressPos(int pos) override;
  void ShowMessage(const std::string& text) override;
  void ReportUnattended(const std::string& text) override;

 private:
  void DrawBar();

  const bool progressBar_;
};

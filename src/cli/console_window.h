#pragma once

#include <ostream>
#include <string>

#include "cli/console_base.h"

// The window of the settings-file form: status lines on `out`, one per line
// as they come; message texts on `err`; a progress bar on `err` when it is
// a terminal. While the board's boot loader is awaited on `port` at `baud`,
// how long it has been, on `err` too: a line redrawn on a terminal, a line
// every 10 s otherwise; the status lines stay as they are.
class ConsoleWindow : public ConsoleBase {
 public:
  ConsoleWindow(std::ostream& out, std::ostream& err, bool progressBar, std::string port,
                std::string baud);

  void AddStatusLine(const std::string& text) override;
  void SetProgressRange(int upper) override;
  void SetProgressPos(int pos) override;
  void ShowMessage(const std::string& text) override;
  void ReportUnattended(const std::string& text) override;
  void BoardIdentified(const std::string& id) override;

 private:
  void PrintWaitingLine(int seconds, const std::string& text) override;
  void DrawBar();

  const bool progressBar_;
};

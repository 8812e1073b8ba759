#include "cli/console_window.h"

#include <utility>

namespace {

constexpr int kBarWidth = 40;

}  // namespace

ConsoleWindow::ConsoleWindow(std::ostream& out, std::ostream& err, bool progressBar,
                             std::string port, std::string baud)
    : ConsoleBase(out, err, WaitTelling{std::move(port), std::move(baud), progressBar}),
      progressBar_(progressBar) {}

void ConsoleWindow::AddStatusLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  bar_.Clear();
  out_ << text << '\n' << std::flush;
}

void ConsoleWindow::SetProgressRange(int upper) {
  std::lock_guard lock(mutex_);
  bar_.SetRange(upper);
  DrawBar();
}

void ConsoleWindow::SetProgressPos(int pos) {
  std::lock_guard lock(mutex_);
  bar_.SetPos(pos);
  DrawBar();
}

void ConsoleWindow::ShowMessage(const std::string& text) {
  std::lock_guard lock(mutex_);
  bar_.Clear();
  err_ << text << '\n' << std::flush;
}

void ConsoleWindow::ReportUnattended(const std::string& text) {
  ShowMessage(text);
}

void ConsoleWindow::BoardIdentified(const std::string& /*id*/) {
  std::lock_guard lock(mutex_);
  EndWaiting();
}

void ConsoleWindow::PrintWaitingLine(int /*seconds*/, const std::string& text) {
  err_ << text << '\n' << std::flush;
}

// The bar shows only while a pass runs (position inside a non-empty range)
// and comes back with the next position after a line was printed; it is
// redrawn only when its percentage changes.
void ConsoleWindow::DrawBar() {
  if (!progressBar_) {
    return;
  }
  if (!bar_.InPass()) {
    bar_.Clear();
    return;
  }
  if (bar_.ShowsPercent()) {
    return;
  }
  const int percent = bar_.Percent();
  const int filled = percent * kBarWidth / 100;
  bar_.Draw("[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
            std::to_string(percent) + "%");
}

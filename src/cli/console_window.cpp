#include "cli/console_window.h"

namespace {

constexpr int kBarWidth = 40;

}  // namespace

ConsoleWindow::ConsoleWindow(std::ostream& out, std::ostream& err, bool progressBar)
    : out_(out), err_(err), progressBar_(progressBar) {}

void ConsoleWindow::AddStatusLine(const std::string& text) {
  std::lock_guard lock(mutex_);
  ClearBar();
  out_ << text << '\n' << std::flush;
}

void ConsoleWindow::SetProgressRange(int upper) {
  std::lock_guard lock(mutex_);
  range_ = upper;
  DrawBar();
}

void ConsoleWindow::SetProgressPos(int pos) {
  std::lock_guard lock(mutex_);
  pos_ = pos;
  DrawBar();
}

void ConsoleWindow::EnableControl(int, bool) {}

void ConsoleWindow::ShowMessage(const std::string& text) {
  std::lock_guard lock(mutex_);
  ClearBar();
  err_ << text << '\n' << std::flush;
}

void ConsoleWindow::ReportUnattended(const std::string& text) {
  ShowMessage(text);
}

void ConsoleWindow::EndDialog(int code) {
  std::lock_guard lock(mutex_);
  if (!hasEnded_) {
    hasEnded_ = true;
    endCode_ = code;
    ended_.notify_all();
  }
}

int ConsoleWindow::WaitForEnd() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return hasEnded_; });
  return endCode_;
}

void ConsoleWindow::ClearBar() {
  if (shownPercent_ >= 0) {
    err_ << "\r\033[K" << std::flush;
    shownPercent_ = -1;
  }
}

// The bar shows only while a pass runs (position inside a non-empty range)
// and comes back with the next position after a line was printed; it is
// redrawn only when its percentage changes.
void ConsoleWindow::DrawBar() {
  if (!progressBar_) {
    return;
  }
  if (range_ <= 0 || pos_ <= 0 || pos_ >= range_) {
    ClearBar();
    return;
  }
  const int percent = static_cast<int>(100LL * pos_ / range_);
  if (percent == shownPercent_) {
    return;
  }
  const int filled = percent * kBarWidth / 100;
  err_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] "
       << percent << "%" << std::flush;
  shownPercent_ = percent;
}

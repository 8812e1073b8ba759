#include "cli/console_base.h"

namespace {

// Back to the line's start and everything on it erased.
constexpr const char* kEraseLine = "\r\033[K";

}  // namespace

void ConsoleBar::Draw(const std::string& text) {
  stream_ << '\r' << text << std::flush;
  shownPercent_ = Percent();
}

void ConsoleBar::Clear() {
  if (!Shown()) return;
  stream_ << kEraseLine << std::flush;
  shownPercent_ = -1;
}

void ConsoleBase::EndDialog(int code) {
  std::lock_guard lock(mutex_);
  if (hasEnded_) return;
  hasEnded_ = true;
  endCode_ = code;
  Ended(code);
  ended_.notify_all();
}

int ConsoleBase::WaitForEnd() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return hasEnded_; });
  return endCode_;
}

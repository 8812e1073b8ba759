/*
 * Tells the wait for the boot loader and passes the end code to a blocked thread. StageReached
 * starts a ticker whose calls reach TellWaiting; the session's end or EndDialog stops it through
 * EndWaiting. EndDialog then wakes WaitForEnd.
 */
#include "cli/console_base.h"

#include <chrono>

#include "engine/job_messages.h"

namespace {

// Back to the line's start and everything on it erased.
constexpr const char* kEraseLine = "\r\033[K";

}  // namespace

void ConsoleBar::Draw(const std::string& text) {
  stream_ << '\r' << text << std::flush;
  // Percent() is 0 without a range, so a waiting line counts as shown too and Clear erases it.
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
  EndWaiting();
  Ended(code);
  ended_.notify_all();
}

int ConsoleBase::WaitForEnd() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return hasEnded_; });
  return endCode_;
}

void ConsoleBase::StageReached(WorkerStage stage) {
  if (stage == WorkerStage::SessionOpened) {
    if (!waitTelling_) return;
    {
      std::lock_guard lock(mutex_);
      // Set before the ticker starts, since TellWaiting drops ticks while it is false.
      waiting_ = true;
    }
    waitTicker_.Start(waitTelling_->redrawn ? kWaitRedrawInterval : kWaitLineInterval,
                      [this](int seconds) { TellWaiting(seconds); });
  } else if (stage == WorkerStage::SessionEnded || stage == WorkerStage::SessionNotOpened) {
    std::lock_guard lock(mutex_);
    EndWaiting();
  }
}

void ConsoleBase::TellWaiting(int seconds) {
  std::lock_guard lock(mutex_);
  // A tick may have been blocked on the lock while EndWaiting ran; it must not draw the line
  // again.
  if (!waiting_) return;
  const std::string text =
      WaitingText(waitTelling_->port, waitTelling_->baud, std::chrono::seconds(seconds));
  if (waitTelling_->redrawn) {
    bar_.Draw(text + kEraseToEnd);
  } else {
    PrintWaitingLine(seconds, text);
  }
}

void ConsoleBase::EndWaiting() {
  if (!waiting_) return;
  waiting_ = false;
  waitTicker_.Stop();
  bar_.Clear();
}

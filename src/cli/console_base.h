#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "cli/wait_ticker.h"
#include "engine/loader_window.h"

// Erases the line from where the cursor stands to its end.
inline constexpr const char* kEraseToEnd = "\033[K";

// A progress bar drawn in place on a terminal's line: where the pass stands
// and whether the bar is on the screen. Its window holds its lock around
// every call.
class ConsoleBar {
 public:
  explicit ConsoleBar(std::ostream& stream) : stream_(stream) {}

  void SetRange(int upper) { range_ = upper; }
  void SetPos(int pos) { pos_ = pos; }
  int Range() const { return range_; }
  int Pos() const { return pos_; }
  // How far the pass has come; 0 without a range.
  int Percent() const { return range_ > 0 ? static_cast<int>(100LL * pos_ / range_) : 0; }
  // A position inside a non-empty range, short of its end: the only time
  // a bar is shown.
  bool InPass() const { return range_ > 0 && pos_ > 0 && pos_ < range_; }
  // The bar on the screen shows Percent().
  bool ShowsPercent() const { return shownPercent_ == Percent(); }
  bool Shown() const { return shownPercent_ >= 0; }

  // Draws `text` over the line from its start and notes the percentage it
  // shows.
  void Draw(const std::string& text);
  // Takes the bar off the line, if it is shown, so that a line can be
  // written there.
  void Clear();

 private:
  std::ostream& stream_;
  int range_ = 0;
  int pos_ = 0;
  int shownPercent_ = -1;  // -1: no bar on the screen
};

// How a console tells the wait for the board's boot loader on `port` at
// `baud`: redrawn in place on the bar's line each second, or as a line
// every 10 s through the window's PrintWaitingLine.
struct WaitTelling {
  std::string port;
  std::string baud;
  bool redrawn = false;
};

// What both console windows share: status lines on `out`, messages on
// `err`, one lock that keeps their lines whole, the progress bar's place
// on `err`, the wait for the boot loader told from the session's start
// until the board answers or the session ends, and the end code: the first
// one wins and wakes WaitForEnd. The settings-file form prints through
// ConsoleWindow, the flag form through ScriptWindow.
class ConsoleBase : public LoaderWindow {
 public:
  void EndDialog(int code) override;
  // Blocks until the first end code arrives and gives it.
  int WaitForEnd();
  void StageReached(WorkerStage stage) override;

 protected:
  // `waitTelling`: nullopt when the wait is not told.
  ConsoleBase(std::ostream& out, std::ostream& err, std::optional<WaitTelling> waitTelling)
      : out_(out), err_(err), bar_(err), waitTelling_(std::move(waitTelling)) {}

  // Under the lock, when the first end code has arrived: what the window
  // notes of the end (the wait is over by then).
  virtual void Ended(int /*code*/) {}
  // Under the lock, while the wait is told a line at a time: prints `text`
  // (WaitingText), the wait of `seconds` so far, as the window's line.
  virtual void PrintWaitingLine(int seconds, const std::string& text) = 0;
  // Under the lock: the board answered, or the session is over; the wait
  // is no longer told and its line leaves the screen.
  void EndWaiting();
  // Under the lock: the next end code is taken again (one more session of
  // the same run).
  void ExpectAnotherEnd() { hasEnded_ = false; }

  std::ostream& out_;
  std::ostream& err_;
  mutable std::mutex mutex_;
  ConsoleBar bar_;

 private:
  void TellWaiting(int seconds);

  std::condition_variable ended_;
  bool hasEnded_ = false;
  int endCode_ = 0;
  const std::optional<WaitTelling> waitTelling_;
  bool waiting_ = false;  // for the boot loader's ID string
  // Last: its thread calls into this window until it is destroyed. The
  // worker ends every session it opened before its window goes, so the
  // ticker is stopped (EndWaiting) before a derived window is taken apart.
  WaitTicker waitTicker_;
};

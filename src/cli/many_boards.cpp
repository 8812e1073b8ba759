#include "cli/many_boards.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/terminal.h"
#include "config/program_version.h"
#include "engine/step_outcome.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the live lines are redrawn while the boards work.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
// The board column is as wide as an ID string usually is.
constexpr std::size_t kBoardIdWidth = 18;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A board, its worker's flags and window, and how it ended.
struct BoardRun {
  BoardPort port;
  LoaderFlags flags;
  // With live lines a board's own lines and errors wait here for the end.
  std::ostringstream heldOut;
  std::ostringstream heldErr;
  std::unique_ptr<ScriptWindow> window;
  std::thread thread;
  // Set once, under the run's lock.
  std::optional<int> status;
  // Asked to stop for another board's failure (--stop-on-first-failure).
  // Whether it did stop for it is its end code's to say: a board that had
  // finished, or had failed by itself, before the request reached it keeps
  // what it came to.
  bool askedToStop = false;
  double seconds = 0;  // from the start of its worker to its end

  // It ended on its own failure (not on a stop request, not well).
  bool FailedByItself() const { return *status != kEndOk && *status != kEndStopped; }
  // It ended on the stop request that another board's failure made.
  bool StoppedForOthers() const { return askedToStop && *status == kEndStopped; }
};

class ManyBoards {
 public:
  ManyBoards(const ManyBoardsRun& run, std::ostream& out, std::ostream& err)
      : run_(run), out_(out), err_(err) {
    for (const BoardPort& port : run.boards) {
      auto board = std::make_unique<BoardRun>();
      board->port = port;
      ScriptOutput mode = run.output;
      mode.port = port.label;
      mode.progressBar = false;
      board->window = run.live
                          ? std::make_unique<ScriptWindow>(board->heldOut, board->heldErr, mode)
                          : std::make_unique<ScriptWindow>(out, err, mode);
      boards_.push_back(std::move(board));
    }
  }

  int Run() {
    for (auto& board : boards_) {
      if (run_.introduce) run_.introduce(*board->window, board->port);
    }
    const auto start = Clock::now();
    for (auto& board : boards_) {
      board->thread = std::thread([this, &board = *board, start] { RunBoard(board, start); });
    }
    WaitForAll();
    for (auto& board : boards_) board->thread.join();
    if (run_.live) {
      DrawLiveLines();
      for (auto& board : boards_) err_ << board->heldErr.str() << std::flush;
    }
    const int status = ExitStatus();
    Close(status);
    if (run_.summaries) {
      run_.summaries->clear();
      for (const auto& board : boards_) run_.summaries->push_back(board->window->Summary());
    }
    return status;
  }

 private:
  void RunBoard(BoardRun& board, Clock::time_point start) {
    BoardJobPlan plan = run_.plan;
    plan.choices.port = board.port.devicePath;
    BoardRecords::Board record;
    int status = run_.records ? run_.records->BeforeBoard(plan, *board.window, record) : kEndOk;
    if (status == kEndOk) status = RunBoardJob(plan, board.flags, *board.window);
    if (run_.records) status = run_.records->AfterBoard(status, *board.window, record);
    const JobSummary summary = board.window->Summary();
    board.window->Finish(
        status, status == kEndOk ? DoneText(plan.command, run_.run, summary) : std::string());
    std::lock_guard lock(mutex_);
    board.status = status;
    if (status != kEndOk && !run_.output.json) {
      const std::string command(CommandRowOf(plan.command).name);
      (run_.live ? board.heldErr : err_)
          << "pelwick-cli: " + board.port.label + ": " +
                 (board.StoppedForOthers()
                      ? command + " stopped: another board failed\n"
                      : command + " failed (exit status " + std::to_string(status) + ")\n")
          << std::flush;
    }
    board.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ++finished_;
    changed_.notify_all();
  }

  // Waits until every board has ended: ends the others after a failure
  // when asked to, and redraws the live lines meanwhile.
  void WaitForAll() {
    std::unique_lock lock(mutex_);
    std::size_t seen = 0;
    bool stopping = false;
    while (finished_ < boards_.size()) {
      if (run_.live) {
        lock.unlock();
        DrawLiveLines();
        lock.lock();
      }
      WaitForChange(lock, seen);
      seen = finished_;
      // Asked again each time: a board whose session had not begun yet
      // clears the request when it begins.
      if (run_.interrupt && run_.interrupt->Caught()) StopUnfinished(false);
      if (run_.stopOnFirstFailure && !stopping && AnyFailedByItself()) {
        stopping = true;
        StopUnfinished(true);
      }
    }
  }

  // Waits, under `lock`, until another board than the `seen` first ones has
  // ended, or until the live lines are due again.
  void WaitForChange(std::unique_lock<std::mutex>& lock, std::size_t seen) {
    // A signal handler cannot wake this wait: Ctrl-C is looked for as
    // often as the lines are drawn.
    if (run_.live || run_.interrupt) {
      changed_.wait_for(lock, kRedrawInterval, [&] { return finished_ != seen; });
    } else {
      changed_.wait(lock, [&] { return finished_ != seen; });
    }
  }

  // Asks every board still working to stop; `forOthers` for another board's
  // failure. Called under the run's lock. A board whose worker has ended
  // but not yet reported may get the request too: its end code tells what
  // it came to.
  void StopUnfinished(bool forOthers) {
    for (auto& board : boards_) {
      if (board->status) continue;
      if (forOthers) board->askedToStop = true;
      board->flags.stop.Request();
    }
  }

  bool AnyFailedByItself() const {
    return std::any_of(boards_.begin(), boards_.end(),
                       [](const auto& board) { return board->status && board->FailedByItself(); });
  }

  // The first board in port order that failed by itself; when none did (a
  // Ctrl-C), the first that was stopped. Decided by the boards' end codes
  // alone, so not by which board was seen to end first.
  const BoardRun* FirstFailed() const {
    const BoardRun* stopped = nullptr;
    for (const auto& board : boards_) {
      if (board->FailedByItself()) return board.get();
      if (*board->status != kEndOk && !stopped) stopped = board.get();
    }
    return stopped;
  }

  int ExitStatus() const {
    const BoardRun* failed = FirstFailed();
    return failed ? *failed->status : kEndOk;
  }

  std::size_t LabelWidth() const {
    std::size_t width = 4;  // "port"
    for (const auto& board : boards_) width = std::max(width, board->port.label.size());
    return width;
  }

  std::string LiveLine(const BoardRun& board, std::optional<int> status) const {
    const JobView view = board.window->View();
    std::string state;
    if (status == kEndOk) {
      state = "done: " + DoneText(run_.plan.command, run_.run, board.window->Summary());
    } else if (status) {
      state = (*status == kEndStopped ? "stopped"
                                      : "failed (exit status " + std::to_string(*status) + ")") +
              (view.lastError.empty() ? "" : ": " + view.lastError);
    } else if (view.boardId.empty()) {
      state = "waiting for the board's boot loader";
    } else if (view.pass) {
      state = Padded(PassName(*view.pass), 10) + std::to_string(view.percent) + "%";
    } else {
      state = "answered";
    }
    std::string line = Padded(board.port.label, LabelWidth()) + "  " +
                       Padded(view.boardId.empty() ? "-" : view.boardId, kBoardIdWidth) + "  " +
                       state;
    // A line that wrapped would throw the cursor off the board's line.
    std::replace(line.begin(), line.end(), '\n', ' ');
    const auto columns = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 1));
    if (line.size() > columns) line.resize(columns);
    return line;
  }

  // Each board's line, drawn over the ones drawn before.
  void DrawLiveLines() {
    std::vector<std::optional<int>> statuses;
    {
      std::lock_guard lock(mutex_);
      for (const auto& board : boards_) statuses.push_back(board->status);
    }
    std::string text;
    if (liveDrawn_) text = "\033[" + std::to_string(boards_.size()) + "A";
    for (std::size_t i = 0; i < boards_.size(); ++i) {
      text += "\r\033[K" + LiveLine(*boards_[i], statuses[i]) + "\n";
    }
    out_ << text << std::flush;
    liveDrawn_ = true;
  }

  // The closing table, or the result event that lists the boards.
  void Close(int status) {
    if (run_.output.json) {
      out_ << ResultEvent(status) + "\n" << std::flush;
    } else if (!run_.output.quiet) {
      out_ << ClosingTable(status) << std::flush;
    }
  }

  std::string ResultEvent(int status) const {
    std::string boards = "[";
    for (const auto& board : boards_) {
      const JobSummary summary = board->window->Summary();
      JsonLine row;
      row.Text("port", board->port.label)
          .Text("device", board->port.devicePath)
          .Text("board", summary.boardId)
          .Number("status", *board->status)
          .Flag("ok", *board->status == kEndOk)
          .Flag("stopped", board->StoppedForOthers());
      if (*board->status == kEndOk && summary.wrote) row.Number("bytes", summary.bytesWritten);
      row.Real("seconds", board->seconds);
      boards += (boards.size() > 1 ? "," : "") + row.str();
    }
    JsonLine result;
    result.Text("event", "result")
        .Number("status", status)
        .Flag("ok", status == kEndOk)
        .Text("version", kProgramVersion);
    if (const BoardRun* failed = FirstFailed()) result.Text("failed_port", failed->port.label);
    result.Raw("boards", boards + "]");
    return result.str();
  }

  std::string ClosingTable(int status) const {
    const std::size_t labelWidth = LabelWidth();
    std::string table = "\n" + Padded("port", labelWidth) + "  " + Padded("board", kBoardIdWidth) +
                        "  " + Padded("result", 22) + Padded("bytes", 8) + "time\n";
    std::size_t succeeded = 0;
    for (const auto& board : boards_) {
      succeeded += *board->status == kEndOk ? 1 : 0;
      table += TableRow(*board, labelWidth);
    }
    if (const BoardRun* failed = FirstFailed()) {
      table += std::to_string(succeeded) + " of " + std::to_string(boards_.size()) +
               " boards done; exit status " + std::to_string(status) + " from " +
               failed->port.label + ", the first board in port order that failed";
      const std::string meaning = ExitStatusMeaning(status);
      table += meaning.empty() ? "\n" : " (" + meaning + ")\n";
    } else {
      table += "all " + std::to_string(boards_.size()) + " boards done\n";
    }
    return table;
  }

  static std::string TableRow(const BoardRun& board, std::size_t labelWidth) {
    const JobSummary summary = board.window->Summary();
    const int code = *board.status;
    const std::string result = code == kEndOk        ? std::string("ok")
                               : code == kEndStopped ? "stopped (" + std::to_string(code) + ")"
                                                     : "failed (" + std::to_string(code) + ")";
    const std::string bytes =
        code == kEndOk && summary.wrote ? std::to_string(summary.bytesWritten) : "-";
    return Padded(board.port.label, labelWidth) + "  " +
           Padded(summary.boardId.empty() ? "-" : summary.boardId, kBoardIdWidth) + "  " +
           Padded(result, 22) + Padded(bytes, 8) + Seconds(board.seconds) + "\n";
  }

  const ManyBoardsRun& run_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::unique_ptr<BoardRun>> boards_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t finished_ = 0;
  bool liveDrawn_ = false;
};

}  // namespace

int RunManyBoards(const ManyBoardsRun& run, std::ostream& out, std::ostream& err) {
  return ManyBoards(run, out, err).Run();
}

/*
 * Prints a board job's progress and outcome as text lines, a redrawn bar or JSON events, and
 * gathers the figures for its summary. The job reports through the overridden callbacks: the
 * board's answer, then the start of a pass, then its packets, pages and positions. They update the
 * tally, the bar and summary_, and Finish turns these into the closing lines. mutex_ guards this
 * state, because displays may read copies of it while the job runs. Public methods take the lock,
 * and private helpers such as Print, TakeCounts and DrawBar rely on their caller holding it.
 */
#include "cli/script_window.h"

#include <cstdio>
#include <utility>

#include "config/program_version.h"
#include "engine/flash_pages.h"
#include "engine/job_messages.h"
#include "engine/loader_packet.h"
#include "engine/step_outcome.h"

namespace {

constexpr int kBarWidth = 30;
// A bar is redrawn at most this often, unless its percentage changed.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// A mass erase falls under "pages" here, so PassStarted leaves the unit of its event empty itself.
const char* UnitOf(JobPass pass) {
  return pass == JobPass::Write ? "bytes" : "pages";
}

}  // namespace

// These words go into the text lines, the bar and the JSON "pass" field, so changing one changes
// what scripts read. The return after the switch is reached only by a value outside the cases.
const char* PassName(JobPass pass) {
  switch (pass) {
    case JobPass::MassErase:
      return "mass-erase";
    case JobPass::Erase:
      return "erase";
    case JobPass::Write:
      return "write";
    case JobPass::Verify:
      return "verify";
  }
  return "";
}

// ResultEvent sends these words as the "board" field of the closing event.
const char* BoardStateName(BoardState state) {
  switch (state) {
    case BoardState::Untouched:
      return "untouched";
    case BoardState::Erased:
      return "erased";
    case BoardState::PartlyWritten:
      return "partly-written";
    case BoardState::WrittenNotVerified:
      return "written-not-verified";
    case BoardState::NotStarted:
      return "not-started";
  }
  return "";
}

namespace {

// None with -q or without a port to name; redrawn on a terminal unless the
// lines are JSON.
std::optional<WaitTelling> WaitTellingOf(const ScriptOutput& mode) {
  if (mode.waitingPort.empty() || mode.quiet) return std::nullopt;
  return WaitTelling{mode.waitingPort, mode.waitingBaud, mode.progressBar && !mode.json};
}

}  // namespace

// The base class is built before mode_, so WaitTellingOf reads `mode` before it is moved from.
ScriptWindow::ScriptWindow(std::ostream& out, std::ostream& err, ScriptOutput mode)
    : ConsoleBase(out, err, WaitTellingOf(mode)), mode_(std::move(mode)) {}

// A standard stream writes a whole string with one write of its C stream,
// and such a write is never interleaved with another thread's.
void ScriptWindow::WriteLine(std::ostream& stream, const std::string& line) {
  stream << line + '\n' << std::flush;
}

// The port, when there is one, is added first, so callers append only their own fields.
JsonLine ScriptWindow::Event(std::string_view name) const {
  JsonLine event;
  if (!mode_.port.empty()) event.Text("port", mode_.port);
  event.Text("event", name);
  return event;
}

// With port "ttyUSB1", "a\nb" becomes "ttyUSB1: a\nttyUSB1: b". The tag also follows a final line
// break, so `text` should come without one; WriteLine adds it.
std::string ScriptWindow::Tagged(const std::string& text) const {
  if (mode_.port.empty()) return text;
  const std::string tag = mode_.port + ": ";
  std::string tagged = tag;
  for (const char c : text) {
    tagged += c;
    if (c == '\n') tagged += tag;
  }
  return tagged;
}

// The caller holds mutex_. The bar is cleared first so that the line does not land in the middle
// of it. JSON is tested before quiet, so events are written even when both are set.
void ScriptWindow::Print(const std::string& text, const JsonLine& event) {
  bar_.Clear();
  if (mode_.json) {
    WriteLine(out_, event.str());
  } else if (!mode_.quiet) {
    WriteLine(out_, Tagged(text));
  }
}

void ScriptWindow::Say(const std::string& text, const JsonLine& event) {
  std::lock_guard lock(mutex_);
  Print(text, event);
}

// Takes the lock itself, so it must not be called from a method that already holds it. The text is
// kept without its port tag, for the result event and for View.
void ScriptWindow::Error(const std::string& text) {
  std::lock_guard lock(mutex_);
  bar_.Clear();
  summary_.lastError = text;
  WriteLine(err_, "pelwick-cli: " + Tagged(text));
  if (mode_.json) WriteLine(out_, Event("error").Text("message", text).str());
}

void ScriptWindow::Warn(const std::string& text) {
  std::lock_guard lock(mutex_);
  bar_.Clear();
  WriteLine(err_, "pelwick-cli: warning: " + Tagged(text));
  if (mode_.json) WriteLine(out_, Event("warning").Text("message", text).str());
}

// The worker's own lines speak to a person at the window ("Click Run to run
// program."); here they are a log, shown with -v.
void ScriptWindow::AddStatusLine(const std::string& text) {
  // mode_ is const and can be read before the lock is taken.
  if (!mode_.verbose) return;
  std::lock_guard lock(mutex_);
  Print("  " + text, Event("status").Text("text", text));
}

void ScriptWindow::SetProgressRange(int upper) {
  std::lock_guard lock(mutex_);
  bar_.SetRange(upper);
  bar_.SetPos(0);
}

void ScriptWindow::SetProgressPos(int pos) {
  std::lock_guard lock(mutex_);
  // The worker sets 0 when a job ends; the pass is over then.
  if (pos == 0 && bar_.Pos() > 0) {
    bar_.Clear();
    return;
  }
  bar_.SetPos(pos);
  DrawBar();
  const int range = bar_.Range();
  if (mode_.json && pass_ && range > 0) {
    // At most one event per tenth: with a range of 1000, positions 200 to 299 all give 2, and 300
    // gives 3 and a new event. 10LL makes the product 64-bit, so a large position cannot overflow
    // an int.
    const int tenth = static_cast<int>(10LL * pos / range);
    if (tenth != reportedTenth_) {
      reportedTenth_ = tenth;
      WriteLine(out_, Event("progress")
                          .Text("pass", PassName(*pass_))
                          .Number("done", pos)
                          .Number("total", range)
                          .str());
    }
  }
}

void ScriptWindow::ShowMessage(const std::string& text) {
  Error(text);
}

void ScriptWindow::ReportUnattended(const std::string& text) {
  Error(text);
}

// Without an answer from the board there is no starting point, and the seconds stay 0.
void ScriptWindow::Ended(int code) {
  if (boardAnswered_) {
    summary_.seconds = std::chrono::duration<double>(Clock::now() - *boardAnswered_).count();
  }
  // A verify pass that was the last one ended here.
  if (pass_ == JobPass::Verify && code == kEndOk) summary_.verified = true;
}

// The time of this answer is where the summary's seconds start, so waiting for the boot loader is
// not counted. TakeCounts brings the ID from the tally into the summary.
void ScriptWindow::BoardIdentified(const std::string& id) {
  std::lock_guard lock(mutex_);
  EndWaiting();
  boardAnswered_ = Clock::now();
  tally_.BoardIdentified(id);
  TakeCounts();
  Print("board answered: " + id, Event("board").Text("id", id));
}

// Sets the state that the bar, the progress events and PacketFailure depend on, so it has to come
// before the pass's positions and packets.
void ScriptWindow::PassStarted(JobPass pass, int total) {
  std::lock_guard lock(mutex_);
  // The pass before this one ran to its end.
  if (pass_ == JobPass::Verify) summary_.verified = true;
  pass_ = pass;
  tally_.PassStarted(pass);
  bar_.SetRange(total);
  bar_.SetPos(0);
  // -1 equals no tenth, so the first position of the new pass sends an event even at 0 percent.
  reportedTenth_ = -1;
  passStart_ = Clock::now();
  if (pass == JobPass::Write) {
    summary_.wrote = true;
    // This is the planned total, not yet written; ResultEvent uses it only when the job ended with
    // status 0.
    summary_.bytesWritten = static_cast<std::uint32_t>(total);
  }
  if (pass == JobPass::MassErase) summary_.massErased = true;
  const std::string text =
      pass == JobPass::MassErase
          ? "mass-erase: the whole flash"
          : std::string(PassName(pass)) + ": " + std::to_string(total) + " " + UnitOf(pass);
  Print(text, Event("pass")
                  .Text("pass", PassName(pass))
                  .Number("total", total)
                  .Text("unit", pass == JobPass::MassErase ? "" : UnitOf(pass)));
}

void ScriptWindow::PacketAnswered(const LoaderPacket& packet, PacketResult result) {
  const std::optional<PacketFields> fields = ReadPacketFields(packet);
  // A packet whose fields cannot be read is neither counted nor printed.
  if (!fields) return;
  const char command = fields->command;
  const std::uint32_t address = fields->address;
  const auto length = static_cast<int>(fields->data.size());
  const bool accepted = result == PacketResult::Accepted;
  std::lock_guard lock(mutex_);
  if (command == kWriteCommand && accepted)
    summary_.bytesAccepted += static_cast<std::uint32_t>(length);
  if (!accepted) {
    // Each packet not accepted replaces the one before, and a later success does not clear it. A
    // value here therefore does not mean the job failed; PacketFailure looks at the end status
    // too. PacketResult::Failed is taken as a refusal, other results as no answer.
    failed_ = FailedPacket{command, address, length, result == PacketResult::Failed};
  }
  if (!mode_.verbose) return;
  // A verify packet of a page's last word names no place in the flash.
  const bool lastWord = command == kVerifyCommand && address == kLastWordAddress;
  JsonLine event = Event("packet").Text("command", std::string(1, command));
  // The address is given as an offset within the flash window, and left out for the last word.
  if (!lastWord) event.Number("address", address % kFlashWindowSize);
  Print(std::string("  packet ") + command + " " +
            (lastWord ? "last word" : FlashOffsetText(address)) + " " + std::to_string(length) +
            " bytes: " + (accepted ? "accepted" : "refused or unanswered"),
        event.Number("length", length).Flag("accepted", accepted));
}

void ScriptWindow::PageStepped(std::uint32_t page, PageStep step) {
  std::lock_guard lock(mutex_);
  tally_.PageStepped(page, step);
  TakeCounts();
}

// Call it under the lock after the tally has counted, or Summary and View return old figures. The
// byte counts, times and flags of summary_ are not the tally's and stay as they are.
void ScriptWindow::TakeCounts() {
  const JobCounts& counts = tally_.Counts();
  summary_.boardId = counts.boardId;
  summary_.pagesChecked = counts.pagesChecked;
  summary_.pagesUnchanged = counts.pagesUnchanged;
  summary_.pagesErased = counts.pagesErased;
  summary_.pagesWritten = counts.pagesWritten;
  summary_.pagesVerified = counts.pagesVerified;
  summary_.resent = counts.resent;
}

void ScriptWindow::PagesChecked(int unchanged, int checked) {
  std::lock_guard lock(mutex_);
  tally_.PagesChecked(unchanged, checked);
  TakeCounts();
  // With 64 pages checked and 60 unchanged, 4 are left to write.
  const int changed = checked - unchanged;
  Print("check: " + std::to_string(unchanged) + " of " + std::to_string(checked) +
            " pages unchanged, " + std::to_string(changed) + " to write",
        Event("check")
            .Number("pages", checked)
            .Number("unchanged", unchanged)
            .Number("to_write", changed));
}

// The line itself is shown only with verbose, but the count is kept in every mode for Finish to
// report.
void ScriptWindow::PacketResent(const std::string& line) {
  std::lock_guard lock(mutex_);
  tally_.PacketResent();
  TakeCounts();
  if (mode_.verbose) Print("  " + line, Event("resent").Text("text", line));
}

// Prints nothing; the state appears later as the "board" field of the result event.
void ScriptWindow::Stopped(BoardState state) {
  std::lock_guard lock(mutex_);
  summary_.stopped = state;
}

// Call it after the job has ended, when the summary is complete.
void ScriptWindow::Finish(int status, const std::string& doneText) {
  std::lock_guard lock(mutex_);
  bar_.Clear();
  // A line that needed resends misbehaves, however the job ended: said in
  // every mode, -q included.
  if (summary_.resent > 0) {
    WriteLine(err_, "pelwick-cli: " + Tagged(std::to_string(summary_.resent) +
                                             (summary_.resent == 1 ? " packet" : " packets") +
                                             " resent: the line dropped answers"));
  }
  const std::optional<PacketFailureText> failure = PacketFailure(status);
  if (failure) {
    // Has to be stored before ResultEvent runs, which sends lastError as its "message". The more
    // exact text thus replaces the worker's.
    summary_.lastError = failure->text;
    WriteLine(err_, "pelwick-cli: " + Tagged(failure->text));
  }
  if (mode_.json) {
    WriteLine(out_, ResultEvent(status, failure).str());
  } else if (!mode_.quiet && status == 0 && !doneText.empty()) {
    WriteLine(out_, Tagged(doneText));
  }
}

// Needs an end code of a failed write, erase or verify, a packet that was not accepted, and a
// pass. DescribeFailure may still return nullopt, for a verify packet for instance, and then the
// worker's message stands.
std::optional<PacketFailureText> ScriptWindow::PacketFailure(int status) const {
  // The worker's message does not tell a refusal from a silent board.
  if ((status != kEndWrite && status != kEndEraseOrVerify) || !failed_ || !pass_) {
    return std::nullopt;
  }
  return DescribeFailure(*failed_, *pass_, summary_.bytesAccepted);
}

JsonLine ScriptWindow::ResultEvent(int status,
                                   const std::optional<PacketFailureText>& failure) const {
  JsonLine result = Event("result");
  result.Number("status", status).Flag("ok", status == 0).Text("version", kProgramVersion);
  // A job that ended early wrote only what the board took.
  if (summary_.wrote) {
    // If 1024 bytes were planned and the board refused a packet after taking 256, the event says
    // 256.
    result.Number("bytes", status == 0 ? summary_.bytesWritten : summary_.bytesAccepted);
  }
  result.Real("seconds", summary_.seconds).Flag("verified", summary_.verified);
  // Set only when pages were compared first, so other jobs have no page fields in their result.
  if (summary_.pagesChecked) {
    result.Number("pages_checked", *summary_.pagesChecked)
        .Number("pages_unchanged", summary_.pagesUnchanged);
    // Only a job that ended well wrote every page it meant to.
    if (status == 0) {
      result.Number("pages_written", *summary_.pagesChecked - summary_.pagesUnchanged);
    }
  }
  if (summary_.stopped) result.Text("board", BoardStateName(*summary_.stopped));
  if (failure) {
    // `failure` exists only when PacketFailure found failed_ set, which makes the dereference
    // below valid.
    result.Text("board", BoardStateName(failure->board))
        .Text("failure", failed_->answered ? "refused" : "no-answer");
  }
  if (summary_.resent > 0) result.Number("resent", summary_.resent);
  if (!summary_.lastError.empty()) result.Text("message", summary_.lastError);
  return result;
}

// Clearing pass_ keeps a verify of the ended session from being marked as complete when the next
// pass starts, and holds back the bar and progress events until then. The summary and the tally
// are kept, so counts run on across both sessions.
void ScriptWindow::Rearm() {
  std::lock_guard lock(mutex_);
  ExpectAnotherEnd();
  pass_.reset();
}

// Returns a copy made under the lock, so the caller can read it while the job goes on.
JobSummary ScriptWindow::Summary() const {
  std::lock_guard lock(mutex_);
  return summary_;
}

JobCounts ScriptWindow::Counts() const {
  std::lock_guard lock(mutex_);
  return tally_.Counts();
}

// percent belongs to the bar and pass to the last PassStarted; reading both under one lock keeps
// them from mixing two passes.
JobView ScriptWindow::View() const {
  std::lock_guard lock(mutex_);
  JobView view;
  view.boardId = summary_.boardId;
  view.pass = pass_;
  view.percent = bar_.Percent();
  view.lastError = summary_.lastError;
  return view;
}

// Takes no lock itself. Without JSON the line goes to standard error, which leaves standard output
// to the job's own lines.
void ScriptWindow::PrintWaitingLine(int seconds, const std::string& text) {
  if (mode_.json) {
    WriteLine(out_, Event("waiting").Number("seconds", seconds).str());
  } else {
    WriteLine(err_, "pelwick-cli: " + text);
  }
}

// pass_ must be set, as DrawBar checks before calling.
std::string ScriptWindow::BarText() const {
  const int percent = bar_.Percent();
  const int pos = bar_.Pos();
  const int range = bar_.Range();
  // Rounds down: 50 percent fills 15 of the 30 places and 99 percent 29, so the bar is full only
  // at 100.
  const int filled = percent * kBarWidth / 100;
  char label[16];
  // Padding to seven places lines up the brackets of erase, write and verify; the longer
  // "mass-erase" still fits the buffer.
  std::snprintf(label, sizeof label, "%-7s", PassName(*pass_));
  std::string text = std::string(label) + "[" + std::string(filled, '#') +
                     std::string(kBarWidth - filled, '.') + "] " + std::to_string(pos) + "/" +
                     std::to_string(range) + " " + UnitOf(*pass_) + " " + std::to_string(percent) +
                     "%";
  const double elapsed = std::chrono::duration<double>(Clock::now() - passStart_).count();
  // Both are divisors below, so no rate or time is shown at the very start of a pass.
  if (elapsed > 0 && pos > 0) {
    char rate[64];
    if (*pass_ == JobPass::Write) {
      // Bytes to thousands of bits per second: 8192 bytes in 4 s are 65536 bits, shown as 16.4
      // kbit/s.
      std::snprintf(rate, sizeof rate, "  %.1f kbit/s", pos * 8 / elapsed / 1000);
      text += rate;
    }
    // Assumes the rest runs at the average speed so far: 4 s for 8192 of 32768 bytes leaves 4 *
    // 24576 / 8192 = 12.0 s.
    text += "  " + Seconds(elapsed * (range - pos) / pos) + " left";
  }
  return text;
}

void ScriptWindow::DrawBar() {
  // The check of pass_ is also what lets BarText dereference it.
  if (!mode_.progressBar || mode_.quiet || !pass_ || !bar_.InPass()) {
    return;
  }
  const auto now = Clock::now();
  if (bar_.ShowsPercent() && now - lastDraw_ < kRedrawInterval) return;
  // The label and the figures change their length: the line is erased
  // before the bar is drawn again.
  bar_.Draw(kEraseToEnd + BarText());
  lastDraw_ = now;
}

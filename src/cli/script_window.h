#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "cli/console_base.h"
#include "cli/packet_failure.h"
#include "engine/flash_pages.h"
#include "engine/job_tally.h"
#include "engine/loader_packet.h"
#include "production/json_line.h"

// How the flag form prints.
struct ScriptOutput {
  bool quiet = false;        // only errors
  bool verbose = false;      // every packet and the worker's status lines too
  bool json = false;         // one JSON object a line on standard output
  bool progressBar = false;  // a labelled bar on standard error (a terminal)
  // One board of several: every line begins "PORT: " and every JSON event
  // has a "port" field. "" for a run on one board.
  std::string port;
  // While the board's boot loader is awaited, how long it has been, as a
  // line redrawn on a terminal, a line every 10 s otherwise, or a
  // "waiting" event with --json; none with -q or without a port here.
  std::string waitingPort;
  std::string waitingBaud;
};

// What a job did, for its closing line.
struct JobSummary {
  std::uint32_t bytesWritten = 0;   // the write pass's total, once it began
  std::uint32_t bytesAccepted = 0;  // of the write packets the board accepted
  bool wrote = false;
  bool verified = false;  // a verify pass ran to its end
  bool massErased = false;
  double seconds = 0;     // from the board's answer to the end
  std::string lastError;  // the last error text, "" when none
  // --only-changed: how many of the file's pages the board was asked for
  // and how many of them already held their contents.
  std::optional<int> pagesChecked;
  int pagesUnchanged = 0;
  std::optional<BoardState> stopped;  // what a stopped job left on the board
  int resent = 0;                     // packets sent again after a lost answer
  // Pages the board accepted an erase, a write and a verify of.
  int pagesErased = 0;
  int pagesWritten = 0;
  int pagesVerified = 0;
  std::string boardId;  // the ID string the board answered with, "" before it did
};

// Where a job stands, for a display of several boards.
struct JobView {
  std::string boardId;          // "" until the board answered
  std::optional<JobPass> pass;  // the pass that runs or ran last
  int percent = 0;              // of that pass
  std::string lastError;
};

// The window of the flag form: the console's own lines instead of the
// window's prompts, a labelled progress bar on a terminal, JSON events for
// pipelines. Lines go to `out`, errors to `err`.
class ScriptWindow : public ConsoleBase {
 public:
  ScriptWindow(std::ostream& out, std::ostream& err, ScriptOutput mode);

  void AddStatusLine(const std::string& text) override;
  void SetProgressRange(int upper) override;
  void SetProgressPos(int pos) override;
  void ShowMessage(const std::string& text) override;
  void ReportUnattended(const std::string& text) override;
  // On standard error in every mode, and as a "warning" event with --json.
  void Warn(const std::string& text) override;
  void BoardIdentified(const std::string& id) override;
  void PassStarted(JobPass pass, int total) override;
  void PacketAnswered(const LoaderPacket& packet, PacketResult result) override;
  void PagesChecked(int unchanged, int checked) override;
  // Counts the pages erased, written and verified for the summary.
  void PageStepped(std::uint32_t page, PageStep step) override;
  void Stopped(BoardState state) override;
  void PacketResent(const std::string& line) override;

  // A JSON event named `name`, tagged with the port when there is one.
  JsonLine Event(std::string_view name) const;
  // A line of the front end's own: `text` for people, `event` (made by
  // Event) with its fields for --json. Not printed with -q.
  void Say(const std::string& text, const JsonLine& event);
  // An error: on standard error always, and as an event with --json.
  void Error(const std::string& text);
  // The closing line: the summary of a job that ended with `status`; on
  // standard error, how many packets were resent, if any.
  void Finish(int status, const std::string& doneText);

  // Ready for one more session of the same run (write --mass-erase).
  void Rearm();
  JobSummary Summary() const;
  // What the job did, as the job log records it.
  JobCounts Counts() const;
  JobView View() const;

 private:
  using Clock = std::chrono::steady_clock;

  // The job's time and whether its last pass, a verify, ran to its end.
  void Ended(int code) override;
  void Print(const std::string& text, const JsonLine& event);
  // `text` with each of its lines begun by the port, for a board of several.
  std::string Tagged(const std::string& text) const;
  // Writes `line` and a line break in one piece, so that the lines of
  // boards that share a stream never run into each other.
  static void WriteLine(std::ostream& stream, const std::string& line);
  void DrawBar();
  std::string BarText() const;
  // What the packet that ended a job with `status` came to, when the
  // worker's message leaves it untold.
  std::optional<PacketFailureText> PacketFailure(int status) const;
  JsonLine ResultEvent(int status, const std::optional<PacketFailureText>& failure) const;
  // On standard error, or as a "waiting" event with --json.
  void PrintWaitingLine(int seconds, const std::string& text) override;
  // The summary's counts from the tally, after it has counted.
  void TakeCounts();

  const ScriptOutput mode_;

  std::optional<JobPass> pass_;
  Clock::time_point passStart_;
  Clock::time_point lastDraw_;
  int reportedTenth_ = -1;  // the last tenth of a pass sent as a JSON event

  std::optional<Clock::time_point> boardAnswered_;
  JobSummary summary_;
  std::optional<FailedPacket> failed_;  // the last packet not accepted
  JobTally tally_;                      // the pages, resends and the board's ID
};

// "erase", "write", "verify", "mass-erase".
const char* PassName(JobPass pass);
// "untouched", "erased", "partly-written", "written-not-verified".
const char* BoardStateName(BoardState state);

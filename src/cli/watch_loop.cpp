/*
 * Runs a write job once, then again for each whole rebuilt version of the file, and reports each
 * round as a text line paired with an event. Control alternates between the round callback and a
 * wait on the file changes, with the interrupt checked before each wait. The round and failure
 * counters are updated by the round lambda and feed the closing summary, whose event carries the
 * status that the function returns.
 */
#include "cli/watch_loop.h"

#include <cstdio>
#include <filesystem>

#include "config/program_version.h"
#include "engine/rebuilt_file.h"
#include "engine/step_outcome.h"

namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string Rounds(int count) {
  return std::to_string(count) + (count == 1 ? " round" : " rounds");
}

// "round 2: 3 pages written in 1.4 s, ok", "round 3: failed (exit status 6)
// after 2.0 s"; several boards: "round 2: 6 pages written on 2 boards ...".
std::string WatchRoundLine(int round, const WatchRound& result) {
  const std::string head = "round " + std::to_string(round) + ": ";
  if (result.status == kEndOk) {
    return head + std::to_string(result.pagesWritten) +
           (result.pagesWritten == 1 ? " page" : " pages") + " written" +
           (result.boards > 1 ? " on " + std::to_string(result.boards) + " boards" : "") + " in " +
           Seconds(result.seconds) + ", ok";
  }
  if (result.status == kEndStopped) return head + "stopped after " + Seconds(result.seconds);
  return head + "failed (exit status " + std::to_string(result.status) + ") after " +
         Seconds(result.seconds);
}

}  // namespace

int RunWatchLoop(const WatchLoop& loop) {
  ScriptWindow& window = *loop.window;
  const std::string name = std::filesystem::path(loop.path).filename().string();
  int rounds = 0;
  int failed = 0;
  const auto runRound = [&](std::shared_ptr<const JobHexFile> file) {
    // Counted before the job runs, so the first round is 1 and a round stopped midway is still in
    // the total.
    const WatchRound result = loop.runRound(++rounds, std::move(file));
    // A stopped round counts as failed too: two good rounds and a third cut short by Ctrl-C end as
    // "3 rounds done, 1 failed".
    if (result.status != kEndOk) ++failed;
    JsonLine event = window.Event("round");
    event.Number("round", rounds).Number("status", result.status).Flag("ok", result.status == 0);
    if (result.status == kEndOk) event.Number("pages_written", result.pagesWritten);
    event.Real("seconds", result.seconds);
    window.Say(WatchRoundLine(rounds, result), event);
  };

  runRound(nullptr);
  // Holds for both ways an interrupt ends the loop, during a round or during the wait; only a
  // failed watch replaces it.
  int status = kEndStopped;
  while (!loop.interrupt->Caught()) {
    window.Say("waiting for " + name + " to be rebuilt (Ctrl-C ends the watch)",
               window.Event("watching").Text("path", loop.path));
    RebuiltFile next =
        WaitForRebuiltFile(*loop.changes, loop.read, [&](const JobHexFileReading& reading) {
          // The reader's own warning for a missing end record speaks of a
          // job that writes the file anyway; this one is not written.
          const std::string why =
              reading.problem ? reading.problem->Message() : "it has no end record yet";
          std::string line = name;
          line += " changed but is not whole yet, not written: ";
          line += why;
          window.Say(line, window.Event("not-whole").Text("message", why));
        });
    // Leaves before the "changed" line and the next round, since a stopped wait brought no file to
    // write.
    if (next.end == FileWatchEvent::kStopped) break;
    if (next.end == FileWatchEvent::kFailed) {
      window.Error(WatchFailedText(loop.path));
      status = kEndFileOpen;
      break;
    }
    window.Say(name + " changed: reset the board into its boot loader",
               window.Event("changed").Text("path", loop.path));
    // The reading is moved, not copied, into the shared file; `next` is made anew on each pass, so
    // the emptied one is not used again.
    runRound(std::make_shared<const JobHexFile>(std::move(next.reading.file)));
  }
  const std::string summary =
      "watch ended: " + Rounds(rounds) + " done, " + std::to_string(failed) + " failed";
  window.Say(summary, window.Event("result")
                          .Number("status", status)
                          .Flag("ok", false)
                          .Text("version", kProgramVersion)
                          .Number("rounds", rounds)
                          .Number("failed", failed));
  return status;
}

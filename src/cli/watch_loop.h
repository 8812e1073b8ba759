#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/interrupt.h"
#include "cli/script_window.h"
#include "config/file_watch.h"
#include "engine/job_hex_file.h"
#include "engine/rebuilt_file.h"

// What one round of a watch came to, for its closing line.
struct WatchRound {
  int status = 0;
  int pagesWritten = 0;  // the pages erased and written; told when status is 0
  int boards = 1;        // pagesWritten is the sum over these
  double seconds = 0;    // the job's time, from the board's answer to its end
};

// `write FILE --watch`: the first job, then one more each time the file is
// rebuilt, until Ctrl-C.
struct WatchLoop {
  std::string path;  // the file the rounds write
  JobFileRead read;  // the job's own reading of the file
  FileChanges* changes = nullptr;
  // Its stop request ends the wait in `changes` too.
  const InterruptStop* interrupt = nullptr;
  ScriptWindow* window = nullptr;  // where the watch's own lines go
  // Runs round `round` on `file` (nullptr for the first: the file as the
  // command read it), and leaves the stop request clear unless Ctrl-C came.
  std::function<WatchRound(int round, std::shared_ptr<const JobHexFile> file)> runRound;
};

// Runs the rounds: each ends with its line; a failed round does not end the
// watch. A version of the file that is not whole is never written (see
// engine/rebuilt_file.h). Ends on Ctrl-C, with a line that counts the rounds
// and the failed ones, and gives kEndStopped; gives kEndFileOpen when the
// file's folder can no longer be watched.
int RunWatchLoop(const WatchLoop& loop);

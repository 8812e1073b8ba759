#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "config/file_watch.h"
#include "engine/job_hex_file.h"
#include "serial/stop_request.h"

// When a file that a build rewrites may be flashed again. A build writes its
// output in pieces, and an editor or a linker may remove it or rename a new
// one over it: a version counts as whole, and only then is flashed, when
// nothing has changed it for kRebuiltFileStillTime, it reads without a
// fault through the job's own reader, and nothing changed it while it was
// read. What reading without a fault tells of a file cut short depends on
// its kind: a HEX or S-record file must end with its end record; an ELF
// file must hold its headers and every loadable segment's bytes; a raw
// binary has no end of its own, so the stillness is all there is to go by.
// A version that is not whole is passed over, and the next change is
// awaited.

inline constexpr std::chrono::milliseconds kRebuiltFileStillTime{200};

// Whether `reading` is of a whole file: no fault, and its end record when
// its kind has one.
bool IsWholeFile(const JobHexFileReading& reading);

struct RebuiltFile {
  // kChanged: `reading` is the whole new version; kStopped or kFailed: the
  // wait ended without one.
  FileWatchEvent end = FileWatchEvent::kStopped;
  JobHexFileReading reading;
};

// How a front end reads its job's file: ReadJobHexFile with the part's size
// and the load address it was given.
using JobFileRead = std::function<JobHexFileReading()>;

// Waits through `changes` for the next whole version of the file, read by
// `read`. `passedOver` is told each version that was not whole, with its
// reading, when given.
RebuiltFile WaitForRebuiltFile(
    FileChanges& changes, const JobFileRead& read,
    const std::function<void(const JobHexFileReading&)>& passedOver = nullptr);

// Why a watch on `path` ended by itself (FileWatchEvent::kFailed), as every
// front end tells it.
std::string WatchFailedText(const std::string& path);

// The same wait on a thread of its own, for a front end with an event loop:
// `rebuilt` is called on that thread with each whole new version, until the
// watcher is destroyed or the watch fails; then `failed` is called on that
// thread, once, and the thread ends.
class RebuiltFileWatcher {
 public:
  RebuiltFileWatcher(const std::string& path, JobFileRead read,
                     std::function<void(JobHexFileReading)> rebuilt, std::function<void()> failed);
  ~RebuiltFileWatcher();  // ends the watch and waits for its thread
  RebuiltFileWatcher(const RebuiltFileWatcher&) = delete;
  RebuiltFileWatcher& operator=(const RebuiltFileWatcher&) = delete;

  // Whether the file's folder could be watched; Error() tells why not.
  bool Ok() const { return watch_.Ok(); }
  const std::string& Error() const { return watch_.Error(); }

 private:
  StopRequest stop_;
  FileWatch watch_;
  std::thread thread_;  // last: it uses the members above
};

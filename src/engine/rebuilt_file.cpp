/*
 * Waits for a watched file to be rewritten and hands on its reading once it is whole.
 * WaitForRebuiltFile turns raw change events into one finished reading, and RebuiltFileWatcher
 * repeats that on its own thread, where the callbacks run too, until the wait ends in anything but
 * a change.
 */
#include "engine/rebuilt_file.h"

bool IsWholeFile(const JobHexFileReading& reading) {
  return reading.Ok() && reading.missingEnd.empty();
}

RebuiltFile WaitForRebuiltFile(FileChanges& changes, const JobFileRead& read,
                               const std::function<void(const JobHexFileReading&)>& passedOver) {
  FileWatchEvent event = changes.Wait(std::nullopt);
  for (;;) {
    if (event != FileWatchEvent::kChanged) return {event, {}};
    // Still being written: wait until it has been left alone long enough.
    event = changes.Wait(kRebuiltFileStillTime);
    if (event == FileWatchEvent::kChanged) continue;
    if (event != FileWatchEvent::kQuiet) return {event, {}};
    JobHexFileReading reading = read();
    // A change while it was read may have given a mix of two versions.
    event = changes.Wait(std::chrono::milliseconds(0));
    if (event == FileWatchEvent::kQuiet) {
      if (IsWholeFile(reading)) return {FileWatchEvent::kChanged, std::move(reading)};
      if (passedOver) passedOver(reading);
      event = changes.Wait(std::nullopt);
    }
  }
}

std::string WatchFailedText(const std::string& path) {
  return "can no longer watch " + path + " (was its folder removed?)";
}

RebuiltFileWatcher::RebuiltFileWatcher(const std::string& path, JobFileRead read,
                                       std::function<void(JobHexFileReading)> rebuilt,
                                       std::function<void()> failed)
    : watch_(path, stop_) {
  // Without a working watch no thread starts, so neither callback is ever called.
  if (!watch_.Ok()) return;
  thread_ = std::thread(
      [this, read = std::move(read), rebuilt = std::move(rebuilt), failed = std::move(failed)] {
        for (;;) {
          RebuiltFile next = WaitForRebuiltFile(watch_, read);
          if (next.end == FileWatchEvent::kFailed) failed();
          if (next.end != FileWatchEvent::kChanged) return;
          rebuilt(std::move(next.reading));
        }
      });
}

RebuiltFileWatcher::~RebuiltFileWatcher() {
  // Must come before the join, which waits for the loop to return; the thread uses watch_ and so
  // has to end before the members go.
  stop_.Request();
  if (thread_.joinable()) thread_.join();
}

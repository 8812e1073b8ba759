#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class StopRequest;

// What a wait for a change to a file came to.
enum class FileWatchEvent {
  kChanged,  // the file may have changed since the last wait
  kQuiet,    // the time given passed without a change
  kStopped,  // the stop request is set
  kFailed,   // the folder can no longer be watched (removed, renamed)
};

// Tells when a file may have changed. A change made after the watch began is
// never missed: changes that come while nobody waits are told by the next
// wait. A change may be told that left the contents as they were.
class FileChanges {
 public:
  virtual ~FileChanges() = default;
  // Waits until the file may have changed, `limit` passes (kQuiet; no
  // limit waits for ever) or the stop request is set.
  virtual FileWatchEvent Wait(std::optional<std::chrono::milliseconds> limit) = 0;
};

// The system's watch on a file. The file's folder is watched, not the file,
// so a file that a build replaces by renaming a new one over it, or removes
// and writes anew, is seen as well as one written in place. On Linux it
// sleeps in the kernel until the folder changes (inotify); on Windows it
// waits for the folder's change notification and looks at the file's size
// and time at least every 250 ms.
class FileWatch final : public FileChanges {
 public:
  // Watches `path`; `stop` ends every wait early. Check Ok().
  FileWatch(const std::string& path, const StopRequest& stop);
  ~FileWatch() override;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Whether the watch could be set up; Error() tells why not.
  bool Ok() const;
  const std::string& Error() const;

  FileWatchEvent Wait(std::optional<std::chrono::milliseconds> limit) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

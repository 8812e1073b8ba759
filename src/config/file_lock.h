#pragma once

#include <chrono>
#include <string>

// An exclusive advisory lock (flock) on an existing or new file, so that two
// programs that read, change and replace the same file take turns instead of
// one dropping the other's change. The lock follows the file a path names:
// a lock on a file that has since been replaced is let go and taken again
// on the new one.
class FileLock {
 public:
  // Waits at most `patience` for the lock; Held() tells whether it was got.
  FileLock(const std::string& path, std::chrono::milliseconds patience);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

#pragma once

#include <string>

// A symlink to the board's terminal that lives as long as the board: made
// on request, removed at exit if it still points where it was made to.
class SymlinkGuard {
 public:
  SymlinkGuard() = default;
  SymlinkGuard(const SymlinkGuard&) = delete;
  SymlinkGuard& operator=(const SymlinkGuard&) = delete;
  ~SymlinkGuard();

  // Replaces a stale symlink at `path`, never any other kind of file.
  bool Make(const std::string& path, const std::string& target);

 private:
  std::string path_;
  std::string target_;
};

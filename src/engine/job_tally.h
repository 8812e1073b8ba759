#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/flash_pages.h"
#include "engine/loader_window.h"

// What a job did on the board, as the job log records it.
struct JobCounts {
  std::string boardId;  // the ID string the board answered with, "" before it did
  // Only changed pages: how many of the file's pages the board was asked
  // for and how many of them already held their contents.
  std::optional<int> pagesChecked;
  int pagesUnchanged = 0;
  // Pages the board accepted an erase, a write and a verify of.
  int pagesErased = 0;
  int pagesWritten = 0;
  int pagesVerified = 0;
  int resent = 0;  // packets sent again after a lost answer
};

// Counts a job from what the worker tells its window, so that every front
// end counts the same way.
class JobTally {
 public:
  void BoardIdentified(const std::string& id) { counts_.boardId = id; }
  void PassStarted(JobPass pass) { pass_ = pass; }
  // A page the job erased, wrote, verified or found unchanged.
  void PageStepped(std::uint32_t page, PageStep step);
  void PagesChecked(int unchanged, int checked);
  void PacketResent() { ++counts_.resent; }

  const JobCounts& Counts() const { return counts_; }

 private:
  JobCounts counts_;
  std::optional<JobPass> pass_;  // the pass that runs
  PageMap writtenPages_;         // a page takes several writes
};

#include "engine/job_tally.h"

void JobTally::PageStepped(std::uint32_t page, PageStep step) {
  switch (step) {
    case PageStep::Erased:
      // A mass erase blanks the pages without erasing them one by one.
      if (pass_ != JobPass::MassErase) ++counts_.pagesErased;
      break;
    case PageStep::Written:
      // A page takes a write for each record in it: counted once.
      writtenPages_.set(page);
      counts_.pagesWritten = static_cast<int>(writtenPages_.count());
      break;
    case PageStep::Verified:
      ++counts_.pagesVerified;
      break;
    case PageStep::Unchanged:
    case PageStep::Failed:
      break;
  }
}

void JobTally::PagesChecked(int unchanged, int checked) {
  counts_.pagesChecked = checked;
  counts_.pagesUnchanged = unchanged;
}

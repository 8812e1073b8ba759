#include "engine/job_tally.h"

void JobTally::PacketAccepted(const PacketFields& fields) {
  const std::uint32_t address = fields.address;
  if (fields.command == kEraseCommand && !fields.data.empty() && fields.data[0] == kPageEraseMode) {
    ++counts_.pagesErased;
  } else if (fields.command == kWriteCommand && !fields.data.empty()) {
    const auto last = address + static_cast<std::uint32_t>(fields.data.size()) - 1;
    writtenPages_.set((address % kFlashWindowSize) / kFlashPageSize);
    writtenPages_.set((last % kFlashWindowSize) / kFlashPageSize);
    counts_.pagesWritten = static_cast<int>(writtenPages_.count());
  } else if (fields.command == kVerifyCommand && pass_ == JobPass::Verify &&
             address != kLastWordAddress) {
    // The pass's last-word packet goes with each page's signature packet.
    ++counts_.pagesVerified;
  }
}

void JobTally::PagesChecked(int unchanged, int checked) {
  counts_.pagesChecked = checked;
  counts_.pagesUnchanged = unchanged;
}

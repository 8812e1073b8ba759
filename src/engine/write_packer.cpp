#include "engine/write_packer.h"

#include "engine/flash_pages.h"
#include "engine/loader_packet.h"

bool WritePacker::Add(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (failed_) {
    return false;
  }
  if (!pending_.empty() && address != PendingEnd() && !Flush()) {
    return false;
  }
  for (const std::uint8_t byte : data) {
    if (pending_.empty()) {
      start_ = address;
    }
    pending_.push_back(byte);
    ++address;
    // A write ends at the end of a page or at the most a packet holds.
    if (address % kFlashPageSize == 0 || pending_.size() == kMaxPacketData) {
      if (!Flush()) {
        return false;
      }
    }
  }
  return true;
}

bool WritePacker::Flush() {
  if (failed_) {
    return false;
  }
  if (pending_.empty()) {
    return true;
  }
  failed_ = !send_(start_, pending_);
  pending_.clear();
  return !failed_;
}

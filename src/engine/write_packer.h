#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Gathers the data of adjacent records into writes of up to kMaxPacketData
// bytes that never cross a flash page, so a file of short records costs a
// few packets a page instead of one a record. Each byte is sent once, at
// the address its record gives: a record that does not start where the
// previous one ended (a gap, an overlap, another order) starts a new write.
class WritePacker {
 public:
  // Sends one write; false stops the packing.
  using Send = std::function<bool(std::uint32_t address, std::span<const std::uint8_t> data)>;

  explicit WritePacker(Send send) : send_(std::move(send)) {}

  // Adds a record's data; sends the writes it completes. False once a send
  // has failed.
  bool Add(std::uint32_t address, std::span<const std::uint8_t> data);
  // Sends what is held back. False once a send has failed.
  bool Flush();

 private:
  std::uint32_t PendingEnd() const { return start_ + static_cast<std::uint32_t>(pending_.size()); }

  Send send_;
  std::uint32_t start_ = 0;
  std::vector<std::uint8_t> pending_;
  bool failed_ = false;
};

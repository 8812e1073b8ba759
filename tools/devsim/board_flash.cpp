/*
 * Holds the flash as one 128 KB array, changes it the way the loader's erase and write commands
 * ask, and computes the signature that Board::Verify compares with the host's. Erase, write and
 * page addresses are folded into the array, not refused. Load, the erases and Write report to
 * MarkChanged, which keeps a single pending range; TakeChanged hands that range over and empties
 * it, so a dump can rewrite just that part.
 */
#include "board_flash.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kPolynomial = 0x800063;
constexpr std::uint32_t kMask24 = 0xFFFFFF;

// table[i]: the register after shifting the byte i, placed in the top eight
// bits of a zero register, through eight steps.
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t reg = i << 16;
    for (int bit = 0; bit < 8; ++bit) {
      // For i = 1, seven shifts bring the bit up to 0x800000 and the eighth XORs in the
      // polynomial, so table[1] is 0x800063.
      reg = (reg & 0x800000) ? ((reg << 1) ^ kPolynomial) & kMask24 : (reg << 1) & kMask24;
    }
    table[i] = reg;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

bool BoardFlash::Load(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kFlashSize) return false;
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  MarkChanged(0, kFlashSize);
  return true;
}

void BoardFlash::EraseAll() {
  bytes_.fill(0xFF);
  MarkChanged(0, kFlashSize);
}

void BoardFlash::ErasePage(std::uint32_t address) {
  // The mask 0x1FE00 drops both the offset in the page and the bits above the window: 0x20345
  // gives 0x200. This needs both sizes to be powers of two.
  const std::uint32_t start = address & (kFlashSize - kPageSize);
  std::fill_n(bytes_.begin() + start, kPageSize, 0xFF);
  MarkChanged(start, start + kPageSize);
}

void BoardFlash::Write(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  const std::uint32_t start = address % kFlashSize;
  for (std::size_t i = 0; i < data.size(); ++i) {
    bytes_[(start + i) % kFlashSize] &= data[i];
  }
  // Four bytes from 0x1FFFE also land at 0 and 1; one range can't name both ends, so the whole
  // flash is marked.
  if (start + data.size() <= kFlashSize) {
    MarkChanged(start, static_cast<std::uint32_t>(start + data.size()));
  } else {
    MarkChanged(0, kFlashSize);  // wrapped round the end
  }
}

std::span<const std::uint8_t, kPageSize> BoardFlash::Page(std::uint32_t pageOffset) const {
  const std::uint32_t start = pageOffset & (kFlashSize - kPageSize);
  return std::span<const std::uint8_t, kPageSize>(bytes_.data() + start, kPageSize);
}

std::optional<BoardFlash::Range> BoardFlash::TakeChanged() {
  std::optional<Range> changed = changed_;
  changed_.reset();
  return changed;
}

void BoardFlash::MarkChanged(std::uint32_t begin, std::uint32_t end) {
  if (changed_) {
    changed_->begin = std::min(changed_->begin, begin);
    changed_->end = std::max(changed_->end, end);
  } else {
    changed_ = Range{begin, end};
  }
}

std::uint32_t BoardSignature(std::span<const std::uint8_t> bytes) {
  std::uint32_t reg = kMask24;
  // Bytes beyond the last full group of four are ignored.
  for (std::size_t group = 0; group + 4 <= bytes.size(); group += 4) {
    for (std::size_t k = 4; k-- > 0;) {
      const std::uint8_t byte = bytes[group + k];
      reg = ((reg << 8) & kMask24) ^ kTable[((reg >> 16) ^ byte) & 0xFF];
    }
  }
  return reg;
}

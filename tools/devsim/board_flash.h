#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

inline constexpr std::uint32_t kFlashSize = 0x20000;
inline constexpr std::uint32_t kPageSize = 512;

// The board's 128 KB flash: erased to 0xFF, written by AND as flash cells
// can only lose bits.
class BoardFlash {
 public:
  BoardFlash() { bytes_.fill(0xFF); }

  // Takes the whole flash from `bytes`; false unless they are exactly 128 KB.
  bool Load(std::span<const std::uint8_t> bytes);

  void EraseAll();
  // Erases the page that holds `address` (within the 128 KB window).
  void ErasePage(std::uint32_t address);
  // ANDs `data` into flash from `address` on, wrapping at 128 KB.
  void Write(std::uint32_t address, std::span<const std::uint8_t> data);

  std::span<const std::uint8_t, kPageSize> Page(std::uint32_t pageOffset) const;
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

  // The bytes changed since the last call, as [begin, end), if any.
  struct Range {
    std::uint32_t begin;
    std::uint32_t end;
  };
  std::optional<Range> TakeChanged();

 private:
  void MarkChanged(std::uint32_t begin, std::uint32_t end);

  std::array<std::uint8_t, kFlashSize> bytes_;
  std::optional<Range> changed_;
};

// The 24-bit signature of a page's first `length` bytes (a multiple of 4):
// bytes in the order 3, 2, 1, 0, 7, 6, 5, 4, ..., each most significant bit
// first, polynomial 0x800063, start 0xFFFFFF, no final inversion. Computed a
// byte at a time from a table.
std::uint32_t BoardSignature(std::span<const std::uint8_t> bytes);

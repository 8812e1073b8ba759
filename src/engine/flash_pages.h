#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <span>

// The flash is handled in 512-byte pages inside a 128 KB window; record
// addresses are reduced modulo the window size.
inline constexpr std::uint32_t kFlashWindowSize = 0x20000;
inline constexpr std::uint32_t kFlashPageSize = 512;
inline constexpr std::uint32_t kFlashPageCount = kFlashWindowSize / kFlashPageSize;

// One flag per page of the window: the pages the file touches.
using PageMap = std::bitset<kFlashPageCount>;

inline std::uint32_t PageOffset(std::uint32_t page) {
  return page * kFlashPageSize;
}

// Marks the pages of a record's first and last byte; a last byte beyond the
// window marks nothing (records are at most 257 bytes, so two marks cover
// every page a record touches).
void MarkRecordPages(PageMap& map, std::uint32_t address, std::uint32_t count);

enum class AddressCheck { InRange, OutOfRange };

// Where the kernel starts in the window: `kStart` reduced as record
// addresses are; a kernel start on a window boundary (the fallback for a
// part missing from the database) bounds records at the window's end.
std::uint32_t KernelWindowOffset(std::uint32_t kStart);

// A record of `count` > 0 bytes at `address` is out of range when its first
// or last byte reaches the kernel start, or when, placed in the window, it
// reaches the kernel's window offset or runs past the window's end. So files
// linked at 0, at 0x20000 and above, and at 0x80000 meet the same bound.
AddressCheck CheckAddressRange(std::uint32_t address, std::uint32_t count, std::uint32_t kStart);

// Cuts a record into runs of at most kMaxPacketData bytes at consecutive
// addresses, in order; stops at the first run `send` refuses (returns
// false) and gives false then.
bool ForEachWriteChunk(
    std::uint32_t address, std::span<const std::uint8_t> data,
    const std::function<bool(std::uint32_t, std::span<const std::uint8_t>)>& send);

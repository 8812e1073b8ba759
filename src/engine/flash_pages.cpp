#include "engine/flash_pages.h"

#include <algorithm>

#include "engine/loader_packet.h"

void MarkRecordPages(PageMap& map, std::uint32_t address, std::uint32_t count) {
  const std::uint32_t first = address % kFlashWindowSize;
  for (const std::uint32_t offset : {first, first + count - 1}) {
    const std::uint32_t page = offset / kFlashPageSize;
    if (page < kFlashPageCount) {
      map.set(page);
    }
  }
}

std::uint32_t KernelWindowOffset(std::uint32_t kStart) {
  return kStart == 0 ? 0 : (kStart - 1) % kFlashWindowSize + 1;
}

AddressCheck CheckAddressRange(std::uint32_t address, std::uint32_t count, std::uint32_t kStart) {
  const std::uint32_t last = address + count - 1;
  if (address >= kStart || last >= kStart) return AddressCheck::OutOfRange;
  // The board stores the record at its address modulo the window, whatever
  // the file was linked for; there it must end below the kernel (which never
  // lies past the window's end).
  const std::uint32_t first = address % kFlashWindowSize;
  return first + count > KernelWindowOffset(kStart) ? AddressCheck::OutOfRange
                                                    : AddressCheck::InRange;
}

bool ForEachWriteChunk(
    std::uint32_t address, std::span<const std::uint8_t> data,
    const std::function<bool(std::uint32_t, std::span<const std::uint8_t>)>& send) {
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t length = std::min(kMaxPacketData, data.size() - done);
    if (!send(address + static_cast<std::uint32_t>(done), data.subspan(done, length))) {
      return false;
    }
    done += length;
  }
  return true;
}

#include "engine/flash_layout.h"

#include <algorithm>

#include "config/part_database.h"
#include "engine/id_check.h"

namespace {

// The flash's size in pages: ROMEnd - ROMStart + 1, within the window; a
// size the database does not give sensibly is the whole window.
std::uint32_t PartPageCount(const PartDatabase& database, const std::string& part) {
  std::uint32_t romStart = 0;
  std::uint32_t romEnd = 0;
  if (!database.ReadPartNumber(part, "ROMStart", "", romStart) ||
      !database.ReadPartNumber(part, "ROMEnd", "", romEnd) || romEnd < romStart ||
      romEnd - romStart >= kFlashWindowSize) {
    return kFlashPageCount;
  }
  return (romEnd - romStart) / kFlashPageSize + 1;
}

}  // namespace

std::vector<FlashBand> FlashBands(const ProtectBlockMap& map, std::uint32_t pageCount) {
  std::vector<FlashBand> bands;
  std::uint32_t next = 0;
  std::optional<std::uint32_t> word;
  for (const ProtectBlock& block : map) {
    if (block.start == block.end) break;
    const std::uint32_t first = std::max(block.firstPage, next);
    const std::uint32_t end = std::min(block.end / kFlashPageSize + 1, pageCount);
    if (first >= end) continue;
    if (first > next) {
      bands.push_back({next, first - next});
      word.reset();  // the gap's band is no block's: nothing joins it
    }
    if (word == block.maskWord && !bands.empty()) {
      bands.back().pageCount += end - first;
    } else {
      bands.push_back({first, end - first});
    }
    word = block.maskWord;
    next = end;
  }
  if (next < pageCount) bands.push_back({next, pageCount - next});
  return bands;
}

FlashLayout LayOutFlash(const PartDatabase& database, const std::string& part,
                        std::optional<ProtectionMask> protection) {
  FlashLayout layout;
  layout.pageCount = PartPageCount(database, part);
  // The part's own section gives the bound, as it does to a board that
  // names this part.
  const std::uint32_t kStart = LookUpKernelBound(database, part, part).kStart;
  layout.kernelPage = KernelWindowOffset(kStart) / kFlashPageSize;
  ProtectBlockMap map;
  BuildProtectBlockMap(map, database, part);
  layout.bands = FlashBands(map, layout.pageCount);
  if (protection) {
    ForEachProtectRange(map, [&](const ProtectRange& range) {
      if (!range.label.empty() || !protection->IsSet(range.bit)) return;
      for (std::uint32_t page = range.firstPage; page <= range.lastPage && page < kFlashPageCount;
           ++page) {
        layout.protectedPages.set(page);
      }
    });
  }
  return layout;
}

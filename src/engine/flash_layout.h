#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/protect_map.h"
#include "engine/flash_pages.h"

class PartDatabase;

// A run of pages that the window draws together: one flash block.
struct FlashBand {
  std::uint32_t firstPage = 0;
  std::uint32_t pageCount = 0;
};

// How a part's flash is laid out for a picture of it: its pages (those of
// the flash window the part has), in bands that follow its flash blocks,
// where the boot loader's kernel begins and which pages the protection mask
// selects.
struct FlashLayout {
  std::uint32_t pageCount = kFlashPageCount;
  // The first page of the kernel, as the flash job bounds records; at or
  // past pageCount when the part names none.
  std::uint32_t kernelPage = kFlashPageCount;
  // In order, covering pages 0 to pageCount - 1 without a gap.
  std::vector<FlashBand> bands{{0, kFlashPageCount}};
  PageMap protectedPages;
};

// The bands of `map`'s flash blocks over the first `pageCount` pages: one per
// block (a block's ranges share a mask word), cut to those pages; pages no
// block covers make a band of their own.
std::vector<FlashBand> FlashBands(const ProtectBlockMap& map, std::uint32_t pageCount);

// The layout of `part` from the part database; `protection` is the mask
// when the job asks for protection. The read-protection range selects no
// pages.
FlashLayout LayOutFlash(const PartDatabase& database, const std::string& part,
                        std::optional<ProtectionMask> protection);

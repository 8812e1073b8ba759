#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "engine/flash_pages.h"
#include "engine/worker_context.h"
#include "image/hex_image.h"

using PageBytes = std::array<std::uint8_t, kFlashPageSize>;

// Builds the image of the flash window that the write pass leaves behind:
// every data record of the file at its address modulo the window size (the
// board wraps writes the same way), 0xFF wherever the file has no data.
void LoadWindowImage(HexImage& image, std::istream& in, std::ostream& err);

// The 512 bytes of page `page` of a window image; 0xFF where the image has
// nothing.
PageBytes WindowPageBytes(const HexImage& image, std::uint32_t page);

// Compares every marked page with the board by its last word and its
// signature. Gives the job result: `result` when the file cannot be read
// again, else the result of the last packet sent.
int RunVerifyPass(const WorkerContext& context, const std::string& path, const PageMap& pages,
                  std::uint32_t totalBytes, int result);

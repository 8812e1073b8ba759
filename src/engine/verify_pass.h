#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/flash_pages.h"
#include "engine/worker_context.h"
#include "image/hex_image.h"
#include "image/hex_record.h"

using PageBytes = std::array<std::uint8_t, kFlashPageSize>;

// Builds the image of the flash window that the write pass leaves behind:
// the records the write pass reads (the same reader, so the same records,
// long ones included, and the same end), each at its address modulo the
// window size as the board stores it, 0xFF wherever the file has no data.
// Gives false when the file cannot be opened.
bool LoadWindowImage(HexImage& image, HexRecordReader& reader, const std::string& path);

// The 512 bytes of page `page` of a window image; 0xFF where the image has
// nothing.
PageBytes WindowPageBytes(const HexImage& image, std::uint32_t page);

// Compares every marked page with the board by its last word and its
// signature. Gives the job result: the result of the last packet sent,
// `result` when no page is marked, and a failure (reported as a file open
// error) when the file cannot be read again. A stop request ends the pass
// at the next packet with a failure that it does not report.
int RunVerifyPass(const WorkerContext& context, const std::string& path, const PageMap& pages,
                  std::uint32_t totalBytes, int result);

#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/flash_pages.h"
#include "engine/job_hex_file.h"
#include "engine/worker_context.h"
#include "image/hex_image.h"

using PageBytes = std::array<std::uint8_t, kFlashPageSize>;

// Builds the image of the flash window that the write pass leaves behind:
// the records of the job's one reading of the file (the ones the write pass
// sent), each at its address modulo the window size as the board stores it,
// 0xFF wherever the file has no data.
void LoadWindowImage(HexImage& image, const JobHexFile& file);

// The 512 bytes of page `page` of a window image; 0xFF where the image has
// nothing.
PageBytes WindowPageBytes(const HexImage& image, std::uint32_t page);

// Asks the board whether page `page` holds `bytes`: the page's last word,
// then the signature of the rest. The page matches when the board accepts
// both; `accepted` tells how far it got.
ExchangeOutcome ComparePage(const WorkerContext& context, std::uint32_t page,
                            const PageBytes& bytes);

// Compares every marked page with the board by its last word and its
// signature, from the job's one reading of the file. Done when every marked
// page matches (or none is marked); otherwise what the first page that did
// not match comes to (WorkerContext::NotAccepted). A stop request ends the
// pass at the next packet with a failure that
// tells nothing (the stop is told instead). `bytes` is the count its
// status line gives for the marked pages.
StepOutcome RunVerifyPass(const WorkerContext& context, const JobHexFile& file,
                          const PageMap& pages, std::uint32_t bytes);

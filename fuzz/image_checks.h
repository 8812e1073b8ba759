#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/image_content.h"

// What every reader promises of arbitrary bytes: either a fault, with no
// blocks, or blocks of bytes that lie wholly in 32-bit address space, in
// file order, holding no more than `maxBytes` bytes in all.
inline void CheckImageContent(const ImageContent& image, std::size_t maxBytes) {
  const auto check = [](bool ok) {
    if (!ok) std::abort();
  };
  if (image.fault) {
    check(image.blocks.empty());
    check(!image.fault->reason.empty());
    return;
  }
  std::size_t place = 0;
  std::size_t bytes = 0;
  for (const ImageBlock& block : image.blocks) {
    check(!block.data.empty());
    check(block.place > place);
    place = block.place;
    check(std::uint64_t{block.address} + block.data.size() <= std::uint64_t{1} << 32);
    bytes += block.data.size();
  }
  check(bytes <= maxBytes);
}

#pragma once

#include <cstdint>
#include <memory>

// One contiguous run of bytes of an image.
struct ImageSegment {
  std::unique_ptr<std::uint8_t[]> data;
  std::unique_ptr<ImageSegment> next;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  // Bytes allocated for `data` (at least `length`), so that records added in
  // address order grow a segment in place instead of copying it each time.
  std::uint32_t capacity = 0;
};

// A memory image: segments sorted by start address that never overlap or
// touch and are never empty; every address holds the byte added last for it.
struct HexImage {
  std::unique_ptr<ImageSegment> first;

  HexImage() = default;
  HexImage(const HexImage&) = delete;
  HexImage& operator=(const HexImage&) = delete;
  ~HexImage();
};

struct AddressRange {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};

// 1 when the inclusive ranges share an address (the shared range goes to
// `shared` when given), else 0. The shared length of two ranges that both
// span the whole address space does not fit and reads 0.
int RangesOverlap(std::uint32_t start1, std::uint32_t last1, std::uint32_t start2,
                  std::uint32_t last2, AddressRange* shared = nullptr);

// Bytes that would lie above 0xFFFFFFFF are dropped: the address space ends
// there and does not wrap to 0. When memory can't be had the image stays as
// it was.
void AddSegment(HexImage& image, const std::uint8_t* bytes, std::uint32_t start,
                std::uint32_t count);
void AddSegments(HexImage& destination, const HexImage& source);
// Fills the holes of [start, start + length) with `fill`; gives how many
// bytes of the image lay inside the range before. A range that would run
// past 0xFFFFFFFF ends there.
std::uint32_t FillRange(HexImage& image, std::uint32_t start, std::uint32_t length,
                        std::uint8_t fill, bool fillIfEmpty);
void FreeImage(HexImage& image);

// Copies `count` bytes from `address` on; false (and nothing copied) unless
// one segment holds all of them. A count of 0 copies nothing and gives true.
bool CopyImageBytes(const HexImage& image, std::uint32_t address, std::uint32_t count,
                    std::uint8_t* out);

/*
 * Keeps a sparse memory image as a sorted, singly linked list of byte runs. Adding and filling
 * both end in Place, which merges the new range with the segments it overlaps or touches, so the
 * list stays sorted with a gap between neighbours. FillRange and CopyImageBytes walk from the head
 * and rely on that order to stop early. When memory for a segment can't be had, the change is
 * dropped without a report.
 */
#include "image/hex_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Addresses are worked out in 64 bits so that a range ending at 0xFFFFFFFF
// has a representable end.
constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 32;
// Lengths are kept in 32 bits, so one segment can hold at most one byte less than the whole
// address space.
constexpr std::uint64_t kMaxSegmentLength = 0xFFFFFFFFu;

std::uint64_t EndOf(const ImageSegment& segment) {
  return std::uint64_t{segment.start} + segment.length;
}

// Unlinks one segment at a time, so a long list never recurses through the
// destructors of its `next` pointers.
void FreeChain(std::unique_ptr<ImageSegment> head) {
  while (head) head = std::move(head->next);
}

std::unique_ptr<std::uint8_t[]> Allocate(std::uint64_t size) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

// Room for a segment of `length` bytes that may keep growing at its end.
std::unique_ptr<std::uint8_t[]> AllocateWithRoom(std::uint64_t length, std::uint64_t& capacity) {
  // Half as much again: a 16-byte segment gets 24 bytes, so 8 more can follow without a copy. The
  // cap keeps the result within the 32-bit `capacity` field.
  capacity = std::min(length + length / 2, kMaxSegmentLength);
  if (auto data = Allocate(capacity)) return data;
  capacity = length;
  return Allocate(capacity);
}

// Writes the new bytes: a copy of `bytes`, or `fill` when there are none.
void PutBytes(std::uint8_t* to, const std::uint8_t* bytes, std::uint8_t fill, std::uint64_t count) {
  // memmove, because `bytes` may point into the buffer being written.
  if (bytes)
    std::memmove(to, bytes, count);
  else
    std::memset(to, fill, count);
}

// Puts `count` bytes at `start` (clipped at the top of the address space)
// and joins every segment they overlap or touch into one. All memory is had
// before the list changes, so a failed allocation leaves the image intact.
void Place(HexImage& image, std::uint32_t start, std::uint32_t count, const std::uint8_t* bytes,
           std::uint8_t fill) {
  if (count == 0) return;
  // 0x20 bytes at 0xFFFFFFF0 end at 0x100000000, which leaves a length of 0x10.
  const std::uint64_t end = std::min(std::uint64_t{start} + count, kAddressSpaceEnd);
  const std::uint64_t newLength = end - start;

  // `link` is the owning pointer itself, so inserting at the head needs no special case. A segment
  // ending exactly at `start` is not skipped, since it touches the range and must be joined.
  std::unique_ptr<ImageSegment>* link = &image.first;
  while (*link && EndOf(**link) < start) link = &(*link)->next;
  ImageSegment* first = link->get();

  if (!first || first->start > end) {
    std::unique_ptr<ImageSegment> segment(new (std::nothrow) ImageSegment);
    if (!segment) return;
    std::uint64_t capacity = 0;
    segment->data = AllocateWithRoom(newLength, capacity);
    if (!segment->data) return;
    PutBytes(segment->data.get(), bytes, fill, newLength);
    segment->start = start;
    segment->length = static_cast<std::uint32_t>(newLength);
    segment->capacity = static_cast<std::uint32_t>(capacity);
    segment->next = std::move(*link);
    *link = std::move(segment);
    return;
  }

  // With segments 0x100-0x10F and 0x120-0x12F, adding 0x10 bytes at 0x110 makes them `first` and
  // `last`, joined into 0x30 bytes from 0x100.
  ImageSegment* last = first;
  while (last->next && last->next->start <= end) last = last->next.get();
  const std::uint64_t joinedStart = std::min<std::uint64_t>(start, first->start);
  const std::uint64_t joinedEnd = std::max(end, EndOf(*last));
  const std::uint64_t joinedLength = joinedEnd - joinedStart;
  if (joinedLength > kMaxSegmentLength) return;

  const bool inPlace = first->start <= start && joinedLength <= first->capacity;
  std::unique_ptr<std::uint8_t[]> fresh;
  std::uint64_t capacity = first->capacity;
  if (!inPlace) {
    fresh = AllocateWithRoom(joinedLength, capacity);
    if (!fresh) return;
    std::memcpy(fresh.get() + (first->start - joinedStart), first->data.get(), first->length);
  }
  std::uint8_t* joined = inPlace ? first->data.get() : fresh.get();
  // The old segments are copied before the new bytes, so that the new bytes win where they
  // overlap.
  for (ImageSegment* s = first->next.get(); s != last->next.get(); s = s->next.get())
    std::memcpy(joined + (s->start - joinedStart), s->data.get(), s->length);
  PutBytes(joined + (start - joinedStart), bytes, fill, newLength);

  if (!inPlace) first->data = std::move(fresh);
  first->start = static_cast<std::uint32_t>(joinedStart);
  first->length = static_cast<std::uint32_t>(joinedLength);
  first->capacity = static_cast<std::uint32_t>(capacity);
  // The tail is detached first; otherwise freeing the merged segments would free it too. When
  // `first` is `last`, it is simply put back and nothing is freed.
  auto rest = std::move(last->next);
  FreeChain(std::exchange(first->next, std::move(rest)));
}

}  // namespace

HexImage::~HexImage() {
  FreeChain(std::move(first));
}

int RangesOverlap(std::uint32_t start1, std::uint32_t last1, std::uint32_t start2,
                  std::uint32_t last2, AddressRange* shared) {
  const std::uint32_t start = std::max(start1, start2);
  const std::uint32_t last = std::min(last1, last2);
  if (start > last) return 0;
  if (shared) *shared = AddressRange{start, last - start + 1};
  return 1;
}

void AddSegment(HexImage& image, const std::uint8_t* bytes, std::uint32_t start,
                std::uint32_t count) {
  // Place would take null as a request to fill.
  if (!bytes) return;
  Place(image, start, count, bytes, 0);
}

void AddSegments(HexImage& destination, const HexImage& source) {
  // Every byte of an image is already its own latest byte.
  if (&destination == &source) return;
  for (const ImageSegment* s = source.first.get(); s; s = s->next.get())
    AddSegment(destination, s->data.get(), s->start, s->length);
}

std::uint32_t FillRange(HexImage& image, std::uint32_t start, std::uint32_t length,
                        std::uint8_t fill, bool fillIfEmpty) {
  if (length == 0) return 0;
  const std::uint64_t end = std::min(std::uint64_t{start} + length, kAddressSpaceEnd);
  const std::uint32_t last = static_cast<std::uint32_t>(end - 1);

  struct Hole {
    std::uint64_t start;
    std::uint64_t end;
  };
  // Holes are gathered before any is filled, because Place frees segments this walk would stand
  // on. For 0x100-0x10F with a segment at 0x104-0x107, they are [0x100, 0x104) and [0x108, 0x110),
  // and the total is 4.
  std::vector<Hole> holes;
  std::uint32_t total = 0;
  std::uint64_t cursor = start;
  for (const ImageSegment* s = image.first.get(); s && s->start <= last; s = s->next.get()) {
    AddressRange shared;
    if (!RangesOverlap(start, last, s->start, static_cast<std::uint32_t>(EndOf(*s) - 1), &shared))
      continue;
    total += shared.length;
    if (shared.start > cursor) holes.push_back({cursor, shared.start});
    cursor = EndOf(*s);
  }
  if (total == 0) {
    if (fillIfEmpty) Place(image, start, static_cast<std::uint32_t>(end - start), nullptr, fill);
    return 0;
  }
  // The last segment may reach past the range, leaving no hole at its end.
  if (cursor < end) holes.push_back({cursor, end});
  for (const Hole& hole : holes)
    Place(image, static_cast<std::uint32_t>(hole.start),
          static_cast<std::uint32_t>(hole.end - hole.start), nullptr, fill);
  return total;
}

void FreeImage(HexImage& image) {
  FreeChain(std::move(image.first));
}

bool CopyImageBytes(const HexImage& image, std::uint32_t address, std::uint32_t count,
                    std::uint8_t* out) {
  if (count == 0) return true;
  const std::uint64_t end = std::uint64_t{address} + count;
  for (const ImageSegment* s = image.first.get(); s && s->start <= address; s = s->next.get()) {
    // Segments never touch, so bytes running past this one's end can't continue in the next.
    if (end <= EndOf(*s)) {
      std::memcpy(out, s->data.get() + (address - s->start), count);
      return true;
    }
  }
  return false;
}

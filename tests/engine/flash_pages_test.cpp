#include "engine/flash_pages.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/loader_packet.h"

namespace {

struct MarkCase {
  std::uint32_t address;
  std::uint32_t count;
  std::vector<std::uint32_t> pages;
};

TEST(MarkRecordPages, FirstAndLastByteInTheWindow) {
  const MarkCase cases[] = {
      {0x0000, 16, {0}},     {0x01F8, 16, {0, 1}},  // crosses into page 1
      {0x01F0, 16, {0}},                            // ends on the last byte of page 0
      {0x0200, 1, {1}},      {0x80000, 16, {0}},    // linked at 0x80000
      {0x30000, 16, {128}},  {0x10000, 16, {128}}, {0x1FE00, 512, {255}},
      {0x1FFF8, 16, {255}},  // the last byte lies beyond the window: no mark for it
      {0x0100, 257, {0, 1}},
  };
  for (const auto& c : cases) {
    PageMap map;
    MarkRecordPages(map, c.address, c.count);
    PageMap expected;
    for (const auto page : c.pages) {
      expected.set(page);
    }
    EXPECT_EQ(map, expected) << std::hex << c.address << " + " << c.count;
  }
}

TEST(MarkRecordPages, RecordsInOnePageMarkItOnce) {
  PageMap map;
  MarkRecordPages(map, 0x400, 16);
  MarkRecordPages(map, 0x410, 16);
  MarkRecordPages(map, 0x20400, 16);
  EXPECT_EQ(map.count(), 1u);
  EXPECT_TRUE(map.test(2));
}

struct RangeCase {
  std::uint32_t address;
  std::uint32_t count;
  std::uint32_t kStart;
  AddressCheck expected;
};

TEST(CheckAddressRange, FirstOrLastByteReachingTheKernel) {
  const RangeCase cases[] = {
      {0x1EFF0, 16, 0x1F000, AddressCheck::InRange},     // ends just below
      {0x1EFF1, 16, 0x1F000, AddressCheck::OutOfRange},  // last byte is the kernel start
      {0x1F000, 1, 0x1F000, AddressCheck::OutOfRange},
      {0x0, 16, 0x20000, AddressCheck::InRange},
      {0x80000, 16, 0x20000, AddressCheck::OutOfRange},
      {0x80000, 16, 0x9F800, AddressCheck::InRange},
      {0x9F7F0, 16, 0x9F800, AddressCheck::InRange},
      {0xFFFFFFF8, 16, 0x9F800, AddressCheck::OutOfRange},  // wraps: first byte out
      {0x0, 1, 0x0, AddressCheck::OutOfRange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckAddressRange(c.address, c.count, c.kStart), c.expected)
        << std::hex << c.address << " + " << c.count << " bound " << c.kStart;
  }
}

// Placed in the window, a record must end below the kernel's offset there,
// whatever the file was linked for.
TEST(CheckAddressRange, WindowOffsetReachingTheKernel) {
  constexpr std::uint32_t k3107 = 0x9F800;  // window offset 0x1F800
  constexpr std::uint32_t k3101 = 0x87800;  // window offset 0x7800
  const RangeCase cases[] = {
      {0x1F7F0, 16, k3107, AddressCheck::InRange},  // linked at 0 or 0x80000
      {0x1F7F1, 16, k3107, AddressCheck::OutOfRange},
      {0x1F800, 16, k3107, AddressCheck::OutOfRange},
      {0x3F7F0, 16, k3107, AddressCheck::InRange},  // linked at 0x20000 and above
      {0x3F800, 2, k3107, AddressCheck::OutOfRange},
      {0x77F0, 16, k3101, AddressCheck::InRange},
      {0x77F1, 16, k3101, AddressCheck::OutOfRange},
      {0x10000, 16, k3101, AddressCheck::OutOfRange},  // a 64 KB file in a 32 KB part
      {0x27800, 1, k3101, AddressCheck::OutOfRange},
      {0x20000, 16, k3101, AddressCheck::InRange},
      // A part missing from the database: bounded by the window's end.
      {0x1FFF0, 16, 0x20000, AddressCheck::InRange},
      {0x1FFF8, 16, 0x20000, AddressCheck::OutOfRange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckAddressRange(c.address, c.count, c.kStart), c.expected)
        << std::hex << c.address << " + " << c.count << " bound " << c.kStart;
  }
  EXPECT_EQ(KernelWindowOffset(k3107), 0x1F800u);
  EXPECT_EQ(KernelWindowOffset(k3101), 0x7800u);
  EXPECT_EQ(KernelWindowOffset(0x20000), 0x20000u);
  EXPECT_EQ(KernelWindowOffset(0xA0000), 0x20000u);
  EXPECT_EQ(KernelWindowOffset(0), 0u);
}

struct Chunk {
  std::uint32_t address;
  std::size_t first;  // index into the record
  std::size_t size;
  bool operator==(const Chunk&) const = default;
};

std::vector<Chunk> Chunks(std::uint32_t address, const std::vector<std::uint8_t>& data,
                          int refuseAt = -1) {
  std::vector<Chunk> chunks;
  ForEachWriteChunk(address, data, [&](std::uint32_t at, std::span<const std::uint8_t> part) {
    chunks.push_back({at, static_cast<std::size_t>(part.data() - data.data()), part.size()});
    return static_cast<int>(chunks.size()) != refuseAt;
  });
  return chunks;
}

TEST(ForEachWriteChunk, AtMostOnePacketOfDataAtConsecutiveAddresses) {
  std::vector<std::uint8_t> data(255);
  std::iota(data.begin(), data.end(), 0);
  EXPECT_EQ(Chunks(0x100, data), (std::vector<Chunk>{{0x100, 0, 250}, {0x1FA, 250, 5}}));

  const std::vector<std::uint8_t> exact(kMaxPacketData, 0xAA);
  EXPECT_EQ(Chunks(0x80000, exact), (std::vector<Chunk>{{0x80000, 0, 250}}));

  const std::vector<std::uint8_t> small(16, 1);
  EXPECT_EQ(Chunks(0x10, small), (std::vector<Chunk>{{0x10, 0, 16}}));
}

TEST(ForEachWriteChunk, StopsAtTheFirstRefusedChunk) {
  std::vector<std::uint8_t> data(257);
  std::size_t calls = 0;
  const bool all = ForEachWriteChunk(0, data, [&](std::uint32_t, std::span<const std::uint8_t>) {
    ++calls;
    return false;
  });
  EXPECT_FALSE(all);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(Chunks(0, data, 1).size(), 1u);
}

}  // namespace

/*
 * Feeds records to a WritePacker and checks the writes it hands to its send callback. Adjacent
 * records join into one write until a page boundary, the 250-byte limit or an address that does
 * not follow on. The packer holds bytes back, so a write may go out only on a later Add() or on
 * Flush(). Once the callback returns false, later calls fail too and send nothing more.
 */
#include "engine/write_packer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

struct ByteRun {
  std::uint32_t address;
  std::uint32_t count;
  bool operator==(const ByteRun&) const = default;
};

// Lets gtest print runs readably when a comparison fails; std::dec puts the stream back to decimal
// for the count.
std::ostream& operator<<(std::ostream& out, const ByteRun& run) {
  return out << std::hex << "0x" << run.address << "+" << std::dec << run.count;
}

// Records of `count` bytes at `address`; every byte holds the low bits of
// its own address, so a byte sent to the wrong place shows.
std::vector<std::uint8_t> BytesAt(std::uint32_t address, std::uint32_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(address + i);
  return bytes;
}

// The writes are listed in the order the callback must see them.
struct PackCase {
  const char* name;
  std::vector<ByteRun> records;
  std::vector<ByteRun> writes;
};

TEST(WritePacker, WritesOfAdjacentRecordsStopAtPagesAndAtThePacketSize) {
  // Joining and splitting combine: two 255-byte records from 0x400 make 510 bytes within one page,
  // sent as 250, 250 and 10.
  const PackCase cases[] = {
      {"one record", {{0x100, 16}}, {{0x100, 16}}},
      {"adjacent 16-byte records fill 250, 250 and 12 bytes of a page",
       [] {
         std::vector<ByteRun> records;
         for (std::uint32_t a = 0; a < 0x400; a += 16) records.push_back({a, 16});
         return records;
       }(),
       {{0x000, 250}, {0x0FA, 250}, {0x1F4, 12}, {0x200, 250}, {0x2FA, 250}, {0x3F4, 12}}},
      {"a gap starts a new write", {{0x0, 16}, {0x20, 16}, {0x30, 16}}, {{0x0, 16}, {0x20, 32}}},
      {"a record going back starts a new write",
       {{0x20, 16}, {0x0, 16}, {0x10, 16}},
       {{0x20, 16}, {0x0, 32}}},
      {"overlapping records are not merged", {{0x0, 16}, {0x8, 16}}, {{0x0, 16}, {0x8, 16}}},
      {"a record crossing a page is cut there", {{0x1F8, 16}}, {{0x1F8, 8}, {0x200, 8}}},
      {"a 255-byte record", {{0x180, 255}}, {{0x180, 128}, {0x200, 127}}},
      {"long records join and split at 250",
       {{0x400, 255}, {0x4FF, 255}},
       {{0x400, 250}, {0x4FA, 250}, {0x5F4, 10}}},
      {"addresses beyond the window keep their value",
       {{0x80000, 32}, {0x80020, 32}},
       {{0x80000, 64}}},
      {"records meeting at 0x20000 meet at a page boundary",
       {{0x1FFF0, 16}, {0x20000, 16}},
       {{0x1FFF0, 16}, {0x20000, 16}}},
      {"halfword-padded odd records", {{0x100, 4}, {0x104, 2}, {0x106, 4}}, {{0x100, 10}}},
  };
  for (const auto& c : cases) {
    std::vector<ByteRun> writes;
    bool bytesRight = true;
    WritePacker packer([&](std::uint32_t address, std::span<const std::uint8_t> data) {
      writes.push_back({address, static_cast<std::uint32_t>(data.size())});
      // Once false it stays false, so a single wrong write fails the case even if later ones are
      // right.
      bytesRight = bytesRight && std::vector(data.begin(), data.end()) ==
                                     BytesAt(address, static_cast<std::uint32_t>(data.size()));
      return true;
    });
    for (const ByteRun& r : c.records) {
      // The bytes are a temporary gone after this statement, so whatever the packer holds back
      // must be its own copy.
      ASSERT_TRUE(packer.Add(r.address, BytesAt(r.address, r.count))) << c.name;
    }
    // Sends what is still held; without it the last write would be missing from the comparison.
    ASSERT_TRUE(packer.Flush()) << c.name;
    EXPECT_EQ(writes, c.writes) << c.name;
    EXPECT_TRUE(bytesRight) << c.name;
  }
}

TEST(WritePacker, AFailedSendStopsEverythingAfterIt) {
  std::vector<ByteRun> writes;
  WritePacker packer([&](std::uint32_t address, std::span<const std::uint8_t> data) {
    writes.push_back({address, static_cast<std::uint32_t>(data.size())});
    // Accepts the first write and refuses the second, as the size already counts the write just
    // recorded.
    return writes.size() < 2;
  });
  EXPECT_TRUE(packer.Add(0x0, BytesAt(0x0, 16)));
  EXPECT_TRUE(packer.Add(0x20, BytesAt(0x20, 16)));   // sends the first write
  EXPECT_FALSE(packer.Add(0x40, BytesAt(0x40, 16)));  // the second is refused
  EXPECT_FALSE(packer.Add(0x50, BytesAt(0x50, 16)));
  EXPECT_FALSE(packer.Flush());
  // The record at 0x20 was held until the one at 0x40 broke the run, and its refusal means neither
  // 0x40 nor 0x50 is ever sent.
  EXPECT_EQ(writes, (std::vector<ByteRun>{{0x0, 16}, {0x20, 16}}));
}

TEST(WritePacker, NothingAddedSendsNothing) {
  int sends = 0;
  WritePacker packer([&](std::uint32_t, std::span<const std::uint8_t>) {
    ++sends;
    return true;
  });
  // An empty record succeeds but must not leave a zero-length write for Flush() to send.
  EXPECT_TRUE(packer.Add(0x10, {}));
  EXPECT_TRUE(packer.Flush());
  EXPECT_EQ(sends, 0);
}

}  // namespace

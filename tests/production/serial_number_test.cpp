#include "production/serial_number.h"

#include <gtest/gtest.h>

namespace {

// TOLM3107: 128 KB of flash at 0x80000, the kernel in its last 2 KB.
const PartFlash kPart{0x80000, 0x9FFFF, 0x9F800};

JobHexFile FileWith(const std::vector<std::pair<std::uint32_t, std::size_t>>& records) {
  JobHexFile file;
  std::size_t line = 1;
  for (const auto& [address, size] : records) {
    file.records.push_back({address, std::vector<std::uint8_t>(size, 0xAB), line++});
    file.totalBytes += static_cast<std::uint32_t>(size);
  }
  return file;
}

TEST(SerialFormat, WritesTheNumberAsEachFormatSays) {
  struct Case {
    const char* format;
    std::uint64_t number;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"u32le", 0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {"u32be", 0x12345678, {0x12, 0x34, 0x56, 0x78}},
      {"ascii:6", 1042, {'0', '0', '1', '0', '4', '2'}},
      {"ascii:1", 7, {'7'}},
  };
  for (const Case& c : cases) {
    const auto format = ParseSerialFormat(c.format);
    ASSERT_TRUE(format) << c.format;
    EXPECT_EQ(format->Bytes(c.number), c.bytes) << c.format;
  }
  EXPECT_EQ(ParseSerialFormat("u32le")->Largest(), 0xFFFFFFFFu);
  EXPECT_EQ(ParseSerialFormat("ascii:3")->Largest(), 999u);
  EXPECT_EQ(ParseSerialFormat("ascii:18")->Largest(), 999999999999999999u);
}

TEST(SerialFormat, RefusesWhatIsNoFormat) {
  for (const char* text : {"", "u32", "U32LE", "u16le", "ascii", "ascii:", "ascii:0", "ascii:19",
                           "ascii:4x", "ascii:-1"}) {
    EXPECT_FALSE(ParseSerialFormat(text)) << text;
  }
}

TEST(PlaceSerial, TellsWhereTheNumberGoesOrWhyNot) {
  using Fault = SerialPlace::Fault;
  struct Case {
    std::uint32_t address;
    std::uint32_t width;
    Fault fault;
    std::uint32_t offset;
  };
  // The file writes 0x0000-0x00FF and 0x1001-0x1002.
  const JobHexFile file = FileWith({{0x0000, 0x100}, {0x1001, 2}});
  const Case cases[] = {
      {0x1F000, 4, Fault::kNone, 0x1F000},   // an offset into the part
      {0x9F000, 4, Fault::kNone, 0x1F000},   // the part's own address
      {0x0100, 4, Fault::kNone, 0x0100},     // right after the file's data
      {0x9F7FC, 4, Fault::kNone, 0x1F7FC},   // the last word below the kernel
      {0x9F7FD, 4, Fault::kKernel, 0},       // its last byte in the kernel
      {0x9F800, 4, Fault::kKernel, 0},       // the kernel's first byte
      {0x1F900, 4, Fault::kKernel, 0},       // the kernel, as an offset
      {0xA0000, 4, Fault::kOutsidePart, 0},  // past the part's end
      {0x9FFFE, 4, Fault::kOutsidePart, 0},  // runs past it
      {0x40000, 4, Fault::kOutsidePart, 0},  // neither an offset nor the part's
      {0x00FC, 4, Fault::kOnFileBytes, 0},   // on the file's last bytes
      {0x80000, 4, Fault::kOnFileBytes, 0},  // the file's first bytes
      {0x0FFC, 4, Fault::kNone, 0x0FFC},     // ends just before 0x1000's halfword
      {0x0FFE, 4, Fault::kOnFileBytes, 0},   // shares the halfword 0x1000-0x1001
      {0x1003, 2, Fault::kOnFileBytes, 0},   // shares the halfword 0x1002-0x1003
      {0x1004, 2, Fault::kNone, 0x1004},
  };
  for (const Case& c : cases) {
    const SerialPlace place = PlaceSerial(c.address, c.width, kPart, file);
    EXPECT_EQ(place.fault, c.fault) << std::hex << c.address;
    if (c.fault == Fault::kNone) {
      EXPECT_EQ(place.offset, c.offset) << std::hex << c.address;
    } else {
      EXPECT_FALSE(place.reason.empty());
    }
  }
}

TEST(PlaceSerial, FindsTheFileBytesOfAFileLinkedAboveTheWindow) {
  // Records at 0x20000 and above land modulo the window.
  const JobHexFile file = FileWith({{0x21000, 16}});
  EXPECT_EQ(PlaceSerial(0x1008, 4, kPart, file).fault, SerialPlace::Fault::kOnFileBytes);
  EXPECT_EQ(PlaceSerial(0x1010, 4, kPart, file).fault, SerialPlace::Fault::kNone);
}

TEST(WithSerial, AddsTheNumberAsARecordAndLeavesTheSharedFileAlone) {
  const JobHexFile file = FileWith({{0x0000, 16}});
  const JobHexFile stamped = WithSerial(file, 0x1F000, {1, 2, 3, 4});
  ASSERT_EQ(stamped.records.size(), 2u);
  EXPECT_EQ(stamped.records.back().address, 0x1F000u);
  EXPECT_EQ(stamped.records.back().data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(stamped.totalBytes, 20u);
  EXPECT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.totalBytes, 16u);
}

}  // namespace

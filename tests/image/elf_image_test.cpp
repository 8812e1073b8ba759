/*
 * Builds small ELF files in memory, sound and broken, and checks what ReadElfImage makes of them;
 * DetectImageFormat and ReadBinaryImage get shorter checks at the end. A test describes a program
 * as a list of Segment records, ElfWriter turns the list into file content for one class and byte
 * order, and the reader's blocks or its fault are compared with what went in. Broken files come
 * from odd Segment values, from cutting a good file short or from patching a header byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_content.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLoad = 1;
constexpr std::uint32_t kNote = 4;
// Build writes no bytes for a segment whose offset lies above this mark. Without it, the offset
// 0xFFFFFFFFFFFFFFF0 of OffsetBeyondTheFile would make it pad the string to nearly 2^64 bytes.
constexpr std::uint64_t kFarOffset = 1 << 20;
// The flash the files below are read for.
constexpr std::uint64_t kPartBytes = 300;

struct Segment {
  std::uint32_t type = kLoad;
  std::uint64_t vaddr = 0;
  std::uint64_t paddr = 0;
  Bytes bytes;               // the segment's bytes in the file
  std::uint64_t memsz = 0;   // 0: as many as in the file
  std::uint64_t offset = 0;  // 0: behind the previous segment's bytes
  std::uint64_t filesz = 0;  // 0: bytes.size()
};

// An ELF file of the given class and byte order: the file header, the
// program headers right behind it, then each segment's bytes.
class ElfWriter {
 public:
  ElfWriter(bool is64, bool big) : is64_(is64), big_(big) {}

  // Each Put appends, so the order of the calls is the file layout. Type 2 is an executable, type
  // 1 a relocatable object.
  std::string Build(const std::vector<Segment>& segments, std::uint16_t type = 2) {
    out_.clear();
    const std::size_t headerSize = is64_ ? 64 : 52;
    const std::size_t entrySize = is64_ ? 56 : 32;
    out_ = {
        '\x7F', 'E', 'L', 'F', static_cast<char>(is64_ ? 2 : 1), static_cast<char>(big_ ? 2 : 1),
        1};
    out_.resize(16, '\0');
    Put(type, 2);
    Put(40, 2);  // EM_ARM
    Put(1, 4);
    Put(0x80000, Word());     // entry
    Put(headerSize, Word());  // phoff
    Put(0, Word());           // shoff
    Put(0, 4);                // flags
    Put(headerSize, 2);       // ehsize
    Put(entrySize, 2);        // phentsize
    Put(segments.size(), 2);  // phnum
    Put(0, 2);
    Put(0, 2);
    Put(0, 2);
    // The first byte behind the headers. For Program() in 32-bit form it is 52 + 4 * 32 = 180, so
    // the note lies at 180, the code at 188 and the data at 228, and the file ends at 240.
    std::uint64_t dataAt = headerSize + entrySize * segments.size();
    std::vector<std::uint64_t> offsets;
    for (const Segment& s : segments) {
      offsets.push_back(s.offset != 0 ? s.offset : dataAt);
      dataAt = offsets.back() + s.bytes.size();
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const Segment& s = segments[i];
      const std::uint64_t filesz = s.filesz != 0 ? s.filesz : s.bytes.size();
      const std::uint64_t memsz = s.memsz != 0 ? s.memsz : filesz;
      Put(s.type, 4);
      // The flags stand second in a 64-bit program header but next to last in a 32-bit one, hence
      // the two opposite conditions.
      if (is64_) Put(7, 4);  // flags
      Put(offsets[i], Word());
      Put(s.vaddr, Word());
      Put(s.paddr, Word());
      Put(filesz, Word());
      Put(memsz, Word());
      if (!is64_) Put(7, 4);
      Put(4, Word());  // align
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (offsets[i] > kFarOffset) continue;  // a header that points beyond any file
      if (out_.size() < offsets[i]) out_.resize(offsets[i], '\0');
      out_.append(segments[i].bytes.begin(), segments[i].bytes.end());
    }
    return out_;
  }

 private:
  std::size_t Word() const { return is64_ ? 8 : 4; }
  // Writes the lowest `size` bytes of the value and drops higher ones. Put(0x80000, 4) gives 00 00
  // 08 00 in little-endian order and 00 08 00 00 in big-endian order.
  void Put(std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t shift = 8 * (big_ ? size - 1 - i : i);
      out_.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  }

  bool is64_;
  bool big_;
  std::string out_;
};

// Steps by 7, so Pattern(3, 1) is 1, 8, 15. As 7 is odd, no value repeats within 256 bytes, and a
// block taken from a shifted position compares unequal.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// A program as a linker makes it: code in flash, initialised data that runs
// in RAM but is stored in flash behind the code, .bss only in memory, and a
// note that is not loaded.
std::vector<Segment> Program() {
  // Where a place is named, headers count from 1: note 1, code 2, data 3, .bss 4. The code's 40
  // bytes end at 0x80028, exactly where the data is stored.
  return {
      {kNote, 0, 0, Pattern(8, 0x90)},
      {kLoad, 0x80000, 0x80000, Pattern(40, 1)},
      {kLoad, 0x20000000, 0x80028, Pattern(12, 2)},
      {kLoad, 0x2000000C, 0x2000000C, {}, 64},
  };
}

TEST(ElfImage, LoadsSegmentsWithFileBytesAtTheirLoadAddressesInEveryClassAndByteOrder) {
  for (const bool is64 : {false, true}) {
    for (const bool big : {false, true}) {
      SCOPED_TRACE(std::string(is64 ? "64" : "32") + (big ? "-bit big-endian" : "-bit little"));
      const ImageContent image = ReadElfImage(ElfWriter(is64, big).Build(Program()), kPartBytes);
      ASSERT_FALSE(image.fault) << image.fault->reason;
      // The note and the .bss segment yield no block. The code and data blocks touch at 0x80028
      // and still stay two, so each keeps its own place.
      ASSERT_EQ(image.blocks.size(), 2u);
      EXPECT_EQ(image.segments, 2u);
      EXPECT_EQ(image.blocks[0].address, 0x80000u);
      EXPECT_EQ(image.blocks[0].data, Pattern(40, 1));
      EXPECT_EQ(image.blocks[0].place, 2u);
      // The data segment goes where it is stored, not where it runs.
      EXPECT_EQ(image.blocks[1].address, 0x80028u);
      EXPECT_EQ(image.blocks[1].data, Pattern(12, 2));
      EXPECT_EQ(image.blocks[1].place, 3u);
    }
  }
}

// Segments that each load 100 bytes from offset 1 of the file, the same
// bytes, at addresses 4 KB apart.
std::string SharingSegments(std::size_t count) {
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < count; ++i) {
    // Offset 1 rather than 0, as 0 would mean behind the previous segment. No bytes are supplied,
    // so the 100 bytes claimed are the file's own headers.
    segments.push_back({kLoad, 0, 0x80000 + i * 0x1000, {}, 0, 1, 100});
  }
  return ElfWriter(false, false).Build(segments);
}

// Two loads of 100 bytes come to 200 of the part's 300. The limit counts loaded bytes, not file
// size, so four such segments are refused in DamagedElfFiles.
TEST(ElfImage, LoadsSegmentsThatShareBytesOfTheFileAsLongAsTheyFitThePart) {
  const std::string file = SharingSegments(2);
  const ImageContent image = ReadElfImage(file, kPartBytes);
  ASSERT_FALSE(image.fault) << image.fault->reason;
  ASSERT_EQ(image.blocks.size(), 2u);
  EXPECT_EQ(image.blocks[1].address, 0x81000u);
  EXPECT_EQ(image.blocks[0].data, image.blocks[1].data);
  EXPECT_EQ(std::string(image.blocks[1].data.begin(), image.blocks[1].data.end()),
            file.substr(1, 100));
}

struct DamagedElf {
  std::string name;
  std::string content;
  std::size_t place;       // the segment named, 0 for the file
  std::string reasonPart;  // a piece of the reason
  bool outsideFlash = false;
};

std::vector<DamagedElf> DamagedElfFiles() {
  const std::string good32 = ElfWriter(false, false).Build(Program());
  const std::string good64 = ElfWriter(true, true).Build(Program());
  // SegmentPastTheEnd loses one byte of the data segment, the last one with bytes in the file, so
  // place 3 is expected. ProgramHeadersPastTheEnd keeps 52 + 64 = 116 bytes where four entries
  // need 180. The segment at 0x100000000 needs the 64-bit class, since a 32-bit field would drop
  // its top bit; the one at 0xFFFFFFFE starts in range, but its last two bytes pass 0xFFFFFFFF.
  std::vector<DamagedElf> cases = {
      {"HeaderCutShort32", good32.substr(0, 40), 0,
       "is cut short in its ELF header (40 bytes, a 32-bit header has 52)"},
      {"HeaderCutShort64", good64.substr(0, 60), 0, "a 64-bit header has 64"},
      {"MagicOnly", good32.substr(0, 4), 0, "cut short"},
      {"ProgramHeadersPastTheEnd", good32.substr(0, 52 + 32 * 2), 0,
       "program header table (4 entries at offset 0x34) that runs past the end of the file (116 "
       "bytes)"},
      {"SegmentPastTheEnd", good64.substr(0, good64.size() - 1), 3, "run past the end of the file"},
      {"ObjectFile", ElfWriter(false, false).Build(Program(), 1), 0, "object file"},
      {"NoLoadableBytes",
       ElfWriter(false, false).Build({{kNote, 0, 0, Pattern(4, 0)}, {kLoad, 0, 0, {}, 16}}), 0,
       "no loadable bytes"},
      {"NoProgramHeaders", ElfWriter(true, false).Build({}), 0, "no program headers"},
      {"MoreInTheFileThanInMemory",
       ElfWriter(false, true).Build({{kLoad, 0, 0x80000, Pattern(16, 0), 8}}), 1,
       "16 bytes in the file but only 8 in memory"},
      {"BeyondThirtyTwoBits",
       ElfWriter(true, false).Build({{kLoad, 0x100000000, 0x100000000, Pattern(4, 0)}}), 1,
       "beyond the 32-bit addresses", true},
      {"RunsOverTheTopOfThirtyTwoBits",
       ElfWriter(false, false).Build({{kLoad, 0xFFFFFFFE, 0xFFFFFFFE, Pattern(4, 0)}}), 1,
       "beyond the 32-bit addresses", true},
      {"OffsetBeyondTheFile",
       ElfWriter(true, false).Build({{kLoad, 0, 0x80000, Pattern(4, 0), 0, 0xFFFFFFFFFFFFFFF0}}), 1,
       "run past the end of the file"},
  };
  // Refused before its bytes are copied: many program headers naming the
  // whole file would otherwise ask for far more memory than any flash.
  cases.push_back({"SharedBytesBeyondThePart", SharingSegments(4), 0,
                   "does not fit the part (400 bytes in its loadable segments, the part holds 300)",
                   true});
  // Bytes 4 and 5 of the header hold class and byte order. ElfWriter writes 1 or 2 there, so other
  // values are patched in afterwards.
  std::string badClass = good32;
  badClass[4] = 3;
  cases.push_back({"UnknownClass", badClass, 0, "class 3, neither 32- nor 64-bit"});
  std::string badOrder = good32;
  badOrder[5] = 0;
  cases.push_back({"UnknownByteOrder", badOrder, 0, "byte order 0"});
  return cases;
}

TEST(ElfImage, RefusesDamagedFilesNamingThePlace) {
  for (const DamagedElf& c : DamagedElfFiles()) {
    SCOPED_TRACE(c.name);
    const ImageContent image = ReadElfImage(c.content, kPartBytes);
    ASSERT_TRUE(image.fault);
    EXPECT_TRUE(image.blocks.empty());
    EXPECT_EQ(image.fault->place, c.place);
    EXPECT_NE(image.fault->reason.find(c.reasonPart), std::string::npos) << image.fault->reason;
    EXPECT_EQ(image.fault->outsideFlash, c.outsideFlash);
  }
}

TEST(ImageFormat, IsToldFromTheContentAlone) {
  // Contents with zero bytes are given an explicit length, since a plain literal would end at its
  // first zero. They are expected to have no format although a line in them looks like a record.
  // Text before the colon does not hide an Intel HEX record, but a colon alone does not make one.
  const struct {
    std::string name;
    std::string content;
    std::optional<ImageFormat> format;
  } cases[] = {
      {"Elf", ElfWriter(false, false).Build(Program()), ImageFormat::kElf},
      {"SRecords", "S00600004844521B\nS1130000000102030405060708090A0B0C0D0E0F74\n",
       ImageFormat::kSRecord},
      {"SRecordsAfterBlankLinesAndAMark", "\xEF\xBB\xBF\r\n  \nS9030000FC\n",
       ImageFormat::kSRecord},
      {"IntelHex", ":0400100001020304E2\n:00000001FF\n", ImageFormat::kIntelHex},
      {"IntelHexAfterAStamp", "# built 12:30\n:0400100001020304E2\n", ImageFormat::kIntelHex},
      {"IntelHexIndented", "at 0: :0400100001020304E2\n", ImageFormat::kIntelHex},
      {"Text", "this is\nnot a program: 12:30\n", std::nullopt},
      {"Empty", "", std::nullopt},
      {"RawBinary", std::string("\x00\x10\x00\x20\n:0400100001020304E2", 24), std::nullopt},
      {"RawBinaryWithAnSLine", std::string("\x00\x01\nS1 and so on", 15), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectImageFormat(c.content), c.format);
  }
}

TEST(BinaryImage, IsTheWholeFileAtItsLoadAddress) {
  const ImageContent image = ReadBinaryImage(std::string("\x01\x00\xFF", 3), 0x80100);
  ASSERT_FALSE(image.fault);
  ASSERT_EQ(image.blocks.size(), 1u);
  EXPECT_EQ(image.blocks[0].address, 0x80100u);
  EXPECT_EQ(image.blocks[0].data, (Bytes{0x01, 0x00, 0xFF}));

  EXPECT_TRUE(ReadBinaryImage("", 0).blocks.empty());
  // Two of the four bytes would fit, at 0xFFFFFFFE and 0xFFFFFFFF; the read is refused rather than
  // cut to those two.
  const ImageContent overTheTop = ReadBinaryImage("abcd", 0xFFFFFFFE);
  ASSERT_TRUE(overTheTop.fault);
  EXPECT_TRUE(overTheTop.fault->outsideFlash);
}

}  // namespace

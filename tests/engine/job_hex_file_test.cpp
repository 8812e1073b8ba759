#include "engine/job_hex_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/hex_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string WriteScratch(const std::string& text) {
  std::string path = ScratchPath("job_hex_file.hex");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

// The parts one after another.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

JobHexFileReading Read(const std::string& text) {
  return ReadJobHexFile(WriteScratch(text));
}

// What a test expects of one record: address, bytes and line.
struct Expected {
  std::uint32_t address;
  Bytes data;
  std::size_t line;
};

void ExpectRecords(const JobHexFileReading& reading, const std::vector<Expected>& expected) {
  ASSERT_TRUE(reading.Ok()) << reading.problem->Message();
  ASSERT_EQ(reading.file.records.size(), expected.size());
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const JobRecord& r = reading.file.records[i];
    EXPECT_EQ(r.address, expected[i].address) << i;
    EXPECT_EQ(r.data, expected[i].data) << i;
    EXPECT_EQ(r.line, expected[i].line) << i;
    total += static_cast<std::uint32_t>(expected[i].data.size());
  }
  EXPECT_EQ(reading.file.totalBytes, total);
}

TEST(ReadJobHexFile, RecordsWithTheirAddressesAndLines) {
  const Bytes longest(255, 0x5A);  // the longest record (521 characters) is read whole
  const std::string text = Record(0x0010, {1, 2, 3, 4}) + "\n" + Extended(0x0008) +
                           Record(0x0200, {5, 6}) + Extended(0x0003) + Record(0x0100, longest) +
                           Record(0x0000, {}) + ":00000001FF\n" + "\r\n \n";
  const JobHexFileReading reading = Read(text);
  ExpectRecords(reading, {{0x10, {1, 2, 3, 4}, 1},
                          {0x200, {5, 6}, 4},  // linked at 0x80000: address bit 19 cleared
                          {0x30100, longest, 6}});
  EXPECT_EQ(reading.missingEnd, "");
}

TEST(ReadJobHexFile, LineEndsAndBlanksAroundRecords) {
  const std::string a = ":0400100001020304E2";
  const std::string b = ":02002000AABB79";
  const struct {
    const char* name;
    std::string text;
    std::size_t lineOfB;
  } cases[] = {
      {"LF", a + "\n" + b + "\n", 2},
      {"CR LF", a + "\r\n\r\n" + b + "\r\n", 3},
      {"CR only", a + "\r" + b, 2},
      {"blanks and tabs around", "  " + a + " \t\n\t" + b + "  \n", 2},
      {"no line end at the end", a + "\n" + b, 2},
      {"lower-case digits", ":0400100001020304e2\n:02002000aabb79\n", 2},
      // An editor's UTF-8 byte order mark before the first record.
      {"byte order mark", "\xEF\xBB\xBF" + a + "\r\n" + b + "\r\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRecords(Read(c.text), {{0x10, {1, 2, 3, 4}, 1}, {0x20, {0xAA, 0xBB}, c.lineOfB}});
  }
}

struct DamageCase {
  const char* name;
  std::string line;
  std::string reason;  // a part of the reason the message gives
};

// A damaged record anywhere before the end record refuses the whole file,
// naming its line.
TEST(ReadJobHexFile, DamagedRecordRefusesTheFile) {
  const DamageCase cases[] = {
      {"checksum off by one", ":0400100001020304E3", "checksum does not add up"},
      {"too short", ":0400", "too short"},
      {"missing its checksum", ":0400100001020304", "needs 19"},
      {"count larger than the data", ":0800100001020304DE", "count of 8 data bytes"},
      {"characters behind the checksum", ":0400100001020304E2:02002000AABB79", "not a hexadecimal"},
      {"a character that is not hex", ":04001000010G0304E2", "character 13 ('G')"},
      {"a control character", std::string(":04001000010\x1b", 13) + "0304E2",
       "character 13 (0x1B)"},
      {"a blank inside", ":04001000 01020304E2", "character 10 (0x20)"},
      {"type above 05", ":0000000AF6", "record type 0A"},
      {"type 06", Record(0x10, {1}, 6), "record type 06"},
      {"extended address of 1 byte", ":0100000400FB", "holds 1 bytes instead of 2"},
      {"extended address that does not add up", ":020000040008F1", "checksum"},
      // A record that does not begin its line would otherwise be skipped
      // as a line of text, and its bytes lost.
      {"record after other characters", "xx:0400100001020304E2",
       "a record begins at character 3, after \"xx\""},
      {"damaged record after a comment", "; :0400100001020304E3", "at character 3, after \"; \""},
      {"end record with characters behind it", ":00000001FFx", "not a hexadecimal digit"},
  };
  const std::string good = Record(0x0000, {9, 9});
  for (const auto& c : cases) {
    // At the start, in the middle and at the end of a file.
    std::string line = c.line;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {Joined({line, "\n", good, good, ":00000001FF\n"}), 1},
        {Joined({good, "\n", good, line, "\n", good}), 4},
        {Joined({good, good, line}), 3},
    };
    for (const auto& [text, lineNumber] : files) {
      SCOPED_TRACE(std::string(c.name) + " at line " + std::to_string(lineNumber));
      const std::string path = WriteScratch(text);
      const JobHexFileReading reading = ReadJobHexFile(path);
      ASSERT_FALSE(reading.Ok());
      const HexFileProblem& problem = *reading.problem;
      EXPECT_EQ(problem.fault, HexFileFault::kDamaged);
      EXPECT_EQ(problem.line, lineNumber);
      EXPECT_EQ(problem.endCode, 2);
      EXPECT_NE(problem.reason.find(c.reason), std::string::npos) << problem.reason;
      EXPECT_EQ(problem.Message(), "HEX file " + path + ", line " + std::to_string(lineNumber) +
                                       ": " + problem.reason + ".");
    }
  }
}

TEST(ReadJobHexFile, FileWithoutDataIsRefused) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"end record only", ":00000001FF\n"},
      {"records without data", Extended(0x0008) + Record(0x10, {}) + ":0400000500080000EF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratch(c.text);
    const JobHexFileReading reading = ReadJobHexFile(path);
    ASSERT_FALSE(reading.Ok());
    EXPECT_EQ(reading.problem->fault, HexFileFault::kNoData);
    EXPECT_EQ(reading.problem->endCode, 2);
    EXPECT_EQ(reading.problem->Message(), "HEX file " + path + " holds no data.");
  }
}

TEST(ReadJobHexFile, FileThatCannotBeOpened) {
  const std::string folder = ScratchPath("folder.hex");
  std::filesystem::create_directories(folder);
  for (const std::string& path : {ScratchPath("no/such/file.hex"), folder}) {
    SCOPED_TRACE(path);
    const JobHexFileReading reading = ReadJobHexFile(path);
    ASSERT_FALSE(reading.Ok());
    EXPECT_EQ(reading.problem->fault, HexFileFault::kCannotOpen);
    EXPECT_EQ(reading.problem->endCode, 2);
    EXPECT_EQ(reading.problem->path, path);
  }
}

// Lines that do not begin with ':' are skipped with a warning each that
// quotes them; the records around them still count. A colon in such a line
// is no record unless ten hexadecimal digits follow it.
TEST(ReadJobHexFile, OtherLinesAreSkippedWithAWarning) {
  const std::string text = "; built by make at 12:30:45\n" + Record(0x10, {1}) +
                           std::string("junk\x1b[2J\r\n") + Record(0x20, {2}) + "; id :04001000\n";
  const JobHexFileReading reading = Read(text);
  ExpectRecords(reading, {{0x10, {1}, 2}, {0x20, {2}, 4}});
  EXPECT_EQ(reading.warnings, (std::vector<std::string>{
                                  "ERROR: Found invalid ihex line <; built by make at 12:30:45\n>",
                                  "ERROR: Found invalid ihex line <junk\\x1B[2J\r\n>",
                                  "ERROR: Found invalid ihex line <; id :04001000\n>"}));
}

// Whatever follows the end record, but blank lines, refuses the file at its
// line: two files joined into one would otherwise flash only the first.
TEST(ReadJobHexFile, AnythingButBlankLinesAfterTheEndRecordRefusesTheFile) {
  const std::string first = Record(0x10, {1}) + ":00000001FF\n";
  const struct {
    const char* name;
    std::string text;
    std::size_t line;
    std::size_t endLine;
  } cases[] = {
      {"two files joined", first + Extended(0x0001) + Record(0x20, {2}) + ":00000001FF\n", 3, 2},
      {"data only behind the end record", ":00000001FF\n" + Record(0, {1}), 2, 1},
      {"after blank lines", first + "\n \t\r\n" + Record(0x20, {2}), 5, 2},
      {"a second end record", first + ":00000001FF\n", 3, 2},
      {"joined to a file with a byte order mark", first + "\xEF\xBB\xBF" + Record(0x20, {2}), 3, 2},
      {"a line of text", first + "# the end\n", 3, 2},
      {"a damaged record", first + ":0400ZZ\n", 3, 2},
      {"behind an end record in lower case",
       Record(0x10, {1}) + ":00000001ff\n" + Record(0x20, {2}), 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratch(c.text);
    const JobHexFileReading reading = ReadJobHexFile(path);
    ASSERT_FALSE(reading.Ok());
    EXPECT_EQ(reading.problem->endCode, 2);
    EXPECT_EQ(reading.problem->Message(), "HEX file " + path + ", line " + std::to_string(c.line) +
                                              ": follows the end record of line " +
                                              std::to_string(c.endLine) +
                                              " (two files joined into one?).");
  }
}

// A file that ends without its end record may have been cut short (a build
// still writing it, a partial copy): it is read, with a warning that says so.
TEST(ReadJobHexFile, FileWithoutAnEndRecordIsReadWithAWarning) {
  const std::string path = WriteScratch(Record(0x10, {1, 2}) + Record(0x20, {3}));
  const JobHexFileReading reading = ReadJobHexFile(path);
  ExpectRecords(reading, {{0x10, {1, 2}, 1}, {0x20, {3}, 2}});
  EXPECT_EQ(reading.missingEnd, "HEX file " + path +
                                    " has no end record: it may have been cut short; only the 3 "
                                    "bytes it holds are written.");
  EXPECT_EQ(Read(Record(0x10, {1, 2}) + ":00000001FF").missingEnd, "");
}

TEST(ReadJobHexFile, WarningsStopAfterTenAndCountTheRest) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "line " + std::to_string(i) + "\n";
  const JobHexFileReading reading = Read(text + Record(0, {1}));
  ASSERT_TRUE(reading.Ok());
  ASSERT_EQ(reading.warnings.size(), 11u);
  EXPECT_EQ(reading.warnings[9], "ERROR: Found invalid ihex line <line 9\n>");
  EXPECT_EQ(reading.warnings[10], "ERROR: 15 more invalid ihex lines skipped");
}

// Two records that write one byte of the flash would leave neither's bytes
// there (the board ANDs what it is written); the file is refused, naming
// both lines.
TEST(ReadJobHexFile, OverlappingRecordsAreRefused) {
  const struct {
    const char* name;
    std::string text;
    std::size_t first;
    std::size_t second;
    std::string offset;
  } cases[] = {
      {"same address", Record(0x10, {1, 2}) + Record(0x20, {3}) + Record(0x10, {4}), 1, 3,
       "0x00010"},
      {"last byte of one, first of the next", Record(0x10, {1, 2, 3, 4}) + Record(0x13, {5}), 1, 2,
       "0x00013"},
      {"later line lower in memory", Record(0x14, {1}) + Record(0x10, {1, 2, 3, 4, 5, 6}), 1, 2,
       "0x00014"},
      {"the same flash byte by another link address",
       Record(0x10, {1}) + Extended(0x0002) + Record(0x10, {2}), 1, 3, "0x00010"},
      {"linked at 0x80000 and at 0",
       Extended(0x0008) + Record(0x10, {1}) + Extended(0x0000) + Record(0x10, {2}), 2, 4,
       "0x00010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JobHexFileReading reading = Read(c.text);
    ASSERT_FALSE(reading.Ok());
    const HexFileProblem& problem = *reading.problem;
    EXPECT_EQ(problem.fault, HexFileFault::kOverlap);
    EXPECT_EQ(problem.endCode, 2);
    EXPECT_EQ(problem.line, c.second);
    EXPECT_EQ(problem.reason, "writes flash offset " + c.offset + ", which line " +
                                  std::to_string(c.first) + " writes too");
  }
  // Records that only touch, or share a halfword that padding fills, are
  // not overlapping; nor is one that runs past the end of the window (the
  // job refuses it for its range).
  EXPECT_TRUE(Read(Record(0x10, {1, 2, 3}) + Record(0x13, {4}) + Record(0x0F, {0})).Ok());
  EXPECT_TRUE(Read(Record(0x0000, {1}) + Extended(0x0001) + Record(0xFFFF, {2, 3})).Ok());
}

// More data than the part holds below its boot loader is refused for that,
// with end code 3, before the records are compared: a file larger than the
// window would otherwise be blamed for records that meet only because the
// window wraps.
TEST(ReadJobHexFile, FileLargerThanThePartIsRefusedForItsSize) {
  std::string larger;  // 160 KB linked at 0
  for (std::uint32_t at = 0; at < 0x28000; at += 0x80) {
    if (at % 0x10000 == 0) larger += Extended(static_cast<std::uint16_t>(at >> 16));
    larger += Record(static_cast<std::uint16_t>(at), Bytes(0x80, 0x11));
  }
  const std::string path = WriteScratch(larger);
  const JobHexFileReading reading = ReadJobHexFile(path);
  ASSERT_FALSE(reading.Ok());
  EXPECT_EQ(reading.problem->fault, HexFileFault::kTooLarge);
  EXPECT_EQ(reading.problem->endCode, 3);
  EXPECT_EQ(reading.problem->Message(),
            "HEX file " + path + " does not fit the part (163840 bytes, the part holds 131072).");

  // A part of 32 KB with its kernel at 0x7800: 30720 bytes fit, one more does not.
  const std::uint32_t part = 0x7800;
  std::string fits;
  for (std::uint32_t at = 0; at < part; at += 0x100)
    fits += Record(static_cast<std::uint16_t>(at), Bytes(0xFF, 0x22)) +
            Record(static_cast<std::uint16_t>(at + 0xFF), {0x33});
  EXPECT_TRUE(ReadJobHexFile(WriteScratch(fits), part).Ok());
  const JobHexFileReading tooMany = ReadJobHexFile(WriteScratch(fits + Record(0x7800, {4})), part);
  ASSERT_FALSE(tooMany.Ok());
  EXPECT_EQ(tooMany.problem->fault, HexFileFault::kTooLarge);
  EXPECT_NE(tooMany.problem->reason.find("(30721 bytes, the part holds 30720)"), std::string::npos)
      << tooMany.problem->reason;
}

TEST(ToBoardRecord, PadsToHalfwordsOnlyWhenAsked) {
  const JobRecord record{0x101, {1, 2, 3, 4}, 1};
  const BoardRecord plain = ToBoardRecord(record, false);
  EXPECT_EQ(plain.address, 0x101u);
  EXPECT_EQ(Bytes(plain.Data().begin(), plain.Data().end()), (Bytes{1, 2, 3, 4}));
  const BoardRecord padded = ToBoardRecord(record, true);
  EXPECT_EQ(padded.address, 0x100u);
  EXPECT_EQ(Bytes(padded.Data().begin(), padded.Data().end()), (Bytes{0xFF, 1, 2, 3, 4, 0xFF}));
  const BoardRecord longest = ToBoardRecord({0x1, Bytes(255, 7), 1}, true);
  EXPECT_EQ(longest.count, 256u);
}

}  // namespace

namespace {

// An S-record with a correct checksum: type, address, data.
std::string SRecordLine(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const std::size_t addressBytes = type == 1 ? 2 : type == 2 ? 3 : 4;
  std::vector<std::uint32_t> body = {static_cast<std::uint32_t>(data.size() + addressBytes + 1)};
  for (std::size_t i = addressBytes; i-- > 0;) body.push_back((address >> (8 * i)) & 0xFF);
  body.insert(body.end(), data.begin(), data.end());
  std::uint32_t sum = 0;
  std::string text = "S" + std::to_string(type);
  char pair[3];
  for (const std::uint32_t byte : body) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
    sum += byte;
  }
  std::snprintf(pair, sizeof pair, "%02X", ~sum & 0xFF);
  return text + pair + "\n";
}

std::vector<std::uint8_t> Counting(std::size_t size, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// Records made from an S-record file: the HEX reader's address mapping
// (bit 19 cleared), cut where a 128-byte boundary falls so that halfword
// padding of one record never covers a byte of the next.
TEST(ReadJobHexFile, SRecordsBecomeRecordsAsTheHexReaderGivesThem) {
  const std::string text = "S00600004844521B\n" + SRecordLine(2, 0x08007E, Counting(200, 1)) +
                           SRecordLine(3, 0x00080200, Counting(3, 9)) + "S9030000FC\n";
  const JobHexFileReading reading = ReadJobHexFile(WriteScratch(text));
  ASSERT_TRUE(reading.Ok()) << reading.problem->Message();
  EXPECT_EQ(reading.file.format, ImageFormat::kSRecord);
  EXPECT_EQ(reading.file.totalBytes, 203u);
  EXPECT_EQ(reading.missingEnd, "");
  const std::vector<std::uint8_t> all = Counting(200, 1);
  const struct {
    std::uint32_t address;
    std::size_t from;  // in the first record's data
    std::size_t size;
    std::size_t line;
  } expected[] = {{0x7E, 0, 2, 2}, {0x80, 2, 128, 2}, {0x100, 130, 70, 2}};
  ASSERT_EQ(reading.file.records.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const JobRecord& record = reading.file.records[i];
    EXPECT_EQ(record.address, expected[i].address);
    EXPECT_EQ(record.line, expected[i].line);
    EXPECT_EQ(record.data,
              std::vector<std::uint8_t>(all.begin() + expected[i].from,
                                        all.begin() + expected[i].from + expected[i].size));
  }
  EXPECT_EQ(reading.file.records[3].address, 0x200u);
  EXPECT_EQ(reading.file.records[3].line, 3u);
}

TEST(ReadJobHexFile, ProblemsOfOtherKindsNameTheirKindAndPlace) {
  const std::string record = SRecordLine(1, 0x10, Counting(16, 0));
  const struct {
    std::string name;
    std::string content;
    std::optional<std::uint32_t> loadAddress;
    HexFileFault fault;
    int endCode;
    std::string message;  // after the path
  } cases[] = {
      {"SRecordChecksum", "S107001001020304DF\n", std::nullopt, HexFileFault::kDamaged, 2,
       ", line 1: the checksum does not add up."},
      {"SRecordsOverlapping", record + record, std::nullopt, HexFileFault::kOverlap, 2,
       ", line 2: writes flash offset 0x00010, which line 1 writes too."},
      {"SRecordsWithoutData", "S00600004844521B\nS9030000FC\n", std::nullopt, HexFileFault::kNoData,
       2, " holds no data."},
      {"Text", "this is\nnot a program\n", std::nullopt, HexFileFault::kNotAProgram, 2,
       " is not an Intel HEX, S-record or ELF file; for a raw binary give --address."},
      {"Empty", "", std::nullopt, HexFileFault::kNotAProgram, 2,
       " is not an Intel HEX, S-record or ELF file; for a raw binary give --address."},
      {"EmptyBinary", "", 0x80000u, HexFileFault::kNoData, 2, " holds no data."},
      {"BinaryLargerThanThePart", std::string(0x7801, '\0'), 0x80000u, HexFileFault::kTooLarge, 3,
       " does not fit the part (30721 bytes, the part holds 30720)."},
      {"ElfHeaderCutShort",
       std::string("\x7F"
                   "ELF\x01\x01\x01",
                   7),
       std::nullopt, HexFileFault::kDamaged, 2,
       " is cut short in its ELF header (7 bytes, a 32-bit header has 52)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratch(c.content);
    const JobHexFileReading reading = ReadJobHexFile(path, 0x7800, c.loadAddress);
    ASSERT_FALSE(reading.Ok());
    EXPECT_EQ(reading.problem->fault, c.fault);
    EXPECT_EQ(reading.problem->endCode, c.endCode);
    const std::string message = reading.problem->Message();
    EXPECT_NE(message.find(path + c.message), std::string::npos) << message;
  }
}

TEST(ReadJobHexFile, ARawBinaryGoesToItsLoadAddressOnlyWhenItIsNoOtherKind) {
  const std::string bytes("\x00\x10\x00\x20\x85\x00\x08\x00", 8);
  const std::string path = WriteScratch(bytes);
  const JobHexFileReading binary = ReadJobHexFile(path, kFlashWindowSize, 0x80100u);
  ASSERT_TRUE(binary.Ok()) << binary.problem->Message();
  EXPECT_EQ(binary.file.format, ImageFormat::kBinary);
  ASSERT_EQ(binary.file.records.size(), 1u);
  EXPECT_EQ(binary.file.records[0].address, 0x100u);
  EXPECT_EQ(binary.file.records[0].data, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

  // A load address never turns a file of another kind into a binary.
  const JobHexFileReading hex =
      ReadJobHexFile(WriteScratch(":0400100001020304E2\n:00000001FF\n"), kFlashWindowSize, 0x100u);
  ASSERT_TRUE(hex.Ok());
  EXPECT_EQ(hex.file.format, ImageFormat::kIntelHex);
  EXPECT_EQ(hex.file.records[0].address, 0x10u);
}

}  // namespace

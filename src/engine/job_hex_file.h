#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/flash_pages.h"
#include "image/hex_record.h"
#include "image/image_content.h"

// A job reads its HEX file once, checks it whole, and every pass (count,
// page map, write, verify) works from that one reading: a file rewritten or
// removed while the job runs changes nothing the job does, and a damaged
// file is refused before anything on the board is touched.

// One data record as the download reads it.
struct JobRecord {
  // The record's offset plus the extended address base, whose address bit
  // 19 is cleared, so a file linked at 0x80000 starts at 0.
  std::uint32_t address = 0;
  // As in the file; the halfword padding a part may need is added when the
  // record is sent (BoardRecord).
  std::vector<std::uint8_t> data;
  // Where it comes from: the 1-based line of a text file, the 1-based
  // program header of an ELF file (ImagePlaceName), 0 in a raw binary.
  std::size_t line = 0;
};

// A checked file: its data records in file order.
struct JobHexFile {
  std::vector<JobRecord> records;
  std::uint32_t totalBytes = 0;  // data bytes of all records, without padding
  ImageFormat format = ImageFormat::kIntelHex;
  std::size_t segments = 0;  // ELF: the loadable segments with bytes in the file
};

enum class HexFileFault {
  kCannotOpen,  // missing, unreadable, or not a regular file
  // A line that begins with ':' is not a well-formed record, or a record
  // stands on its line after other characters.
  kDamaged,
  kAfterEnd,  // a line that is not blank follows the end record
  kNoData,    // no data record before the end
  kTooLarge,  // more data bytes than the part holds
  kOverlap,   // two records write the same byte of the flash window
  // None of the kinds of program file, and no load address makes it a raw
  // binary.
  kNotAProgram,
};

// What the user of the flag form does to give a raw binary its load address.
inline constexpr std::string_view kAddressFlagHint = "give --address";

// The reason a file that is no program file is refused for: it is of no
// known kind, and `rawBinaryHint` tells what the user of the front end does
// to give a raw binary its load address ("give --address").
std::string NotAProgramReason(std::string_view rawBinaryHint);

// Why a file cannot be used for a job.
struct HexFileProblem {
  HexFileFault fault = HexFileFault::kCannotOpen;
  std::string path;
  std::size_t line = 0;  // the line (segment) at fault; 0 for the file as a whole
  std::string reason;    // what is wrong, e.g. "the checksum does not add up"
  int endCode = 0;       // the job's end code for it (2; 3 for a file too large)
  // The file's kind, which the message names; nullopt before it is known.
  std::optional<ImageFormat> format = ImageFormat::kIntelHex;

  // One text for the user that names the file, the line and the reason.
  std::string Message() const;
};

struct JobHexFileReading {
  JobHexFile file;                        // meaningful only when problem is empty
  std::optional<HexFileProblem> problem;  // why the file is refused
  // Lines that do not begin with ':' are skipped; each gives a warning for
  // standard error, "ERROR: Found invalid ihex line <...>" (a few at most,
  // then one line that counts the rest).
  std::vector<std::string> warnings;
  // The same lines for a front end that words them itself: the first few,
  // each with its 1-based line number and its text made printable, and how
  // many there were in all.
  struct SkippedLine {
    std::size_t line = 0;
    std::string text;
  };
  std::vector<SkippedLine> skippedLines;
  std::size_t skippedCount = 0;
  // "" when the file ends with its end record. Otherwise the file may have
  // been cut short (a build still writing it, a partial copy): the warning
  // that says so, which every front end shows in every output mode.
  std::string missingEnd;

  bool Ok() const { return !problem; }
};

// "HEX file", "ELF file", ...: how messages name a file of `format`; "file"
// when it is not known.
std::string FileKindText(std::optional<ImageFormat> format);
// "ELF file app.elf, segment 2", "HEX file a.hex, line 7": a place in the
// file at `path`; the file alone ("HEX file a.hex") for `line` 0.
std::string FilePlaceText(std::optional<ImageFormat> format, const std::string& path,
                          std::size_t line);

// Reads and checks the program file at `path` for a job. Its kind comes
// from its content (DetectImageFormat); content of no kind is a raw binary
// placed at `loadAddress` when one is given, and refused otherwise
// (NotAProgramReason with `rawBinaryHint`). Other
// kinds than Intel HEX become records of at most 128 bytes at their linked
// addresses with address bit 19 cleared, as the HEX reader's extended
// addresses are. All of it happens before any port is opened or any packet
// sent. In a text file a UTF-8 byte order mark at the start is skipped; a
// line ends at LF, CR or CR LF; blanks around a record are ignored. The end
// record (HEX type 01, S7/S8/S9) is a well-formed record; only blank lines
// may follow it. A file of more data bytes than `partBytes` (what the
// part holds below its boot loader) is refused for its size before its
// records are compared for overlap, which is judged in the 128 KB window
// the board stores records in (address modulo the window size).
JobHexFileReading ReadJobHexFile(const std::string& path,
                                 std::uint32_t partBytes = kFlashWindowSize,
                                 std::optional<std::uint32_t> loadAddress = std::nullopt,
                                 std::string_view rawBinaryHint = kAddressFlagHint);

// The refusal of a file that holds more data bytes than `partBytes`,
// whatever its addresses; nullopt when it may fit.
std::optional<HexFileProblem> CheckFileFitsPart(const std::string& path, const JobHexFile& file,
                                                std::uint32_t partBytes);

// A record as the board is sent it: widened to whole halfwords with 0xFF on
// parts that program halfwords.
struct BoardRecord {
  std::uint32_t address = 0;
  std::uint32_t count = 0;
  std::uint8_t bytes[kHexRecordDataSize] = {};

  std::span<const std::uint8_t> Data() const { return {bytes, count}; }
};
BoardRecord ToBoardRecord(const JobRecord& record, bool halfwords);

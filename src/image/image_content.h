#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of program file a job takes. The kind is told from the file's
// content, never from its name (DetectImageFormat).
enum class ImageFormat { kIntelHex, kSRecord, kElf, kBinary };

// "Intel HEX", "S-record", "ELF", "binary": the kind as the opening line
// and --json name it.
std::string_view ImageFormatName(ImageFormat format);
// "line" for the text kinds, "segment" for ELF: what a place in the file is.
std::string_view ImagePlaceName(ImageFormat format);

// The kind of a program file's content; nullopt when it is none of the
// kinds with a mark of their own (ELF magic, S-record lines, Intel HEX
// lines), which only a load address makes a raw binary.
std::optional<ImageFormat> DetectImageFormat(std::string_view content);

// `line` begins as an S-record does: "S" and a type digit.
bool StartsSRecord(std::string_view line);

// One run of bytes a file places in memory, at the address it was linked
// for (the ELF load address, the S-record's address).
struct ImageBlock {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> data;
  // Where in the file it comes from: the 1-based line of a text file, the
  // 1-based program header of an ELF file, 0 for a raw binary.
  std::size_t place = 0;
};

// Why a file can't be used.
struct ImageFault {
  std::size_t place = 0;  // as ImageBlock::place; 0 for the file as a whole
  std::string reason;     // e.g. "the checksum does not add up"
  // The bytes lie where no part has flash (an address beyond 32 bits):
  // refused as a file that does not fit, not as a damaged one.
  bool outsideFlash = false;
};

// What one reader makes of a file: its blocks in file order, or its fault.
// Every reader refuses a file whose structure is damaged; the checks that
// concern the part (size, overlap, range) are the job's.
struct ImageContent {
  std::vector<ImageBlock> blocks;
  std::optional<ImageFault> fault;
  // ELF: the loadable segments with bytes in the file.
  std::size_t segments = 0;
  // A text file whose end record is missing (it may have been cut short).
  bool endMissing = false;
};

// The readers, one per kind; each takes the file's whole content.
ImageContent ReadSRecordImage(std::string_view content);
// An ELF file's segments may name the same bytes of the file many times
// over: one whose loadable bytes add up to more than `byteLimit` (the most
// any flash it is for can hold) is refused before they are copied.
ImageContent ReadElfImage(std::string_view content, std::uint64_t byteLimit);
// The whole file at `address`.
ImageContent ReadBinaryImage(std::string_view content, std::uint32_t address);

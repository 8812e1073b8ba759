#include "engine/job_hex_file.h"

#include <algorithm>
#include <string_view>

#include "config/regular_file.h"
#include "engine/flash_pages.h"
#include "engine/job_messages.h"
#include "engine/loader_packet.h"
#include "engine/printable_text.h"
#include "engine/step_outcome.h"
#include "image/record_text.h"

namespace {

constexpr std::string_view kInvalidLine = "ERROR: Found invalid ihex line <";
// A binary file given by mistake would otherwise flood standard error.
constexpr std::size_t kMaxSkipWarnings = 10;
// A skipped line is quoted up to this many characters.
constexpr std::size_t kMaxQuotedLine = 511;
// The address bit the Intel HEX reader clears in its extended address base.
constexpr std::uint32_t kLinkedFlashBit = 0x00080000;
// The longest record made from a block of another kind of file: a divisor
// of the page, within one write packet and the record buffer.
constexpr std::size_t kImageRecordBytes = 128;
static_assert(kFlashPageSize % kImageRecordBytes == 0 && kImageRecordBytes <= kMaxPacketData &&
              kImageRecordBytes + 2 <= kHexRecordDataSize);

// Why a line that does not begin with ':' refuses the file: it holds a
// record after other characters, which skipping the line would lose. ""
// for a line of text, which is skipped.
std::string RecordAfterTextFault(std::string_view line) {
  const std::size_t colon = RecordAfterOtherText(line);
  if (colon == std::string_view::npos) return {};
  return "a record begins at character " + std::to_string(colon + 1) + ", after \"" +
         PrintableText(line.substr(0, colon)) + "\"; a record must begin its line";
}

// Adds a well-formed record that carries data to `file`; other records
// (extended addresses, start addresses) only change the reader's state.
void AddDataRecord(HexRecordReader& reader, std::string_view record, std::size_t line,
                   JobHexFile& file) {
  std::uint8_t data[kHexRecordDataSize];
  std::uint32_t address = 0;
  std::uint32_t count = 0;
  reader.ParseHexRecord(record, address, count, false, data);
  if (count == 0) return;
  file.records.push_back({address, {data, data + count}, line});
  file.totalBytes += count;
}

std::string MissingEndWarning(const std::string& path, ImageFormat format, std::uint32_t bytes) {
  return FileKindText(format) + " " + path +
         " has no end record: it may have been cut short; only the " + std::to_string(bytes) +
         " bytes it holds are written.";
}

// The line as read, line end included, made printable.
std::string Quoted(std::string_view line, std::string_view lineEnd) {
  std::string out = PrintableText(line.substr(0, kMaxQuotedLine));
  if (line.size() <= kMaxQuotedLine) out += lineEnd;
  return out;
}

// The bytes of the window a record writes. A record that runs past the end
// of the window is not followed round to its start: the job refuses it for
// its range whatever the part.
struct WindowRun {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
  std::size_t line = 0;
};

std::optional<HexFileProblem> FirstOverlap(const std::string& path, const JobHexFile& file) {
  const std::vector<JobRecord>& records = file.records;
  std::vector<WindowRun> runs;
  runs.reserve(records.size());
  for (const JobRecord& record : records) {
    const std::uint32_t start = record.address % kFlashWindowSize;
    runs.push_back({start, start + static_cast<std::uint32_t>(record.data.size()), record.line});
  }
  std::sort(runs.begin(), runs.end(), [](const WindowRun& a, const WindowRun& b) {
    return a.start != b.start ? a.start < b.start : a.line < b.line;
  });
  std::uint32_t reach = 0;
  std::size_t reachLine = 0;
  for (const WindowRun& run : runs) {
    if (reachLine != 0 && run.start < reach) {
      const auto [first, second] = std::minmax(reachLine, run.line);
      return HexFileProblem{HexFileFault::kOverlap,
                            path,
                            second,
                            "writes flash offset " + FlashOffsetText(run.start) + ", which " +
                                std::string(ImagePlaceName(file.format)) + " " +
                                std::to_string(first) + " writes too",
                            kEndFileOpen,
                            file.format};
    }
    if (run.end > reach) {
      reach = run.end;
      reachLine = run.line;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<HexFileProblem> CheckFileFitsPart(const std::string& path, const JobHexFile& file,
                                                std::uint32_t partBytes) {
  if (file.totalBytes <= partBytes) return std::nullopt;
  return HexFileProblem{HexFileFault::kTooLarge,
                        path,
                        0,
                        "does not fit the part (" + std::to_string(file.totalBytes) +
                            " bytes, the part holds " + std::to_string(partBytes) + ")",
                        kEndAddressRange,
                        file.format};
}

std::string FileKindText(std::optional<ImageFormat> format) {
  if (!format) return "file";
  if (*format == ImageFormat::kIntelHex) return "HEX file";
  return std::string(ImageFormatName(*format)) + " file";
}

std::string FilePlaceText(std::optional<ImageFormat> format, const std::string& path,
                          std::size_t line) {
  std::string file = FileKindText(format) + " " + path;
  if (line == 0) return file;
  return file + ", " + std::string(ImagePlaceName(format.value_or(ImageFormat::kIntelHex))) + " " +
         std::to_string(line);
}

std::string NotAProgramReason(std::string_view rawBinaryHint) {
  std::string reason = "is not an Intel HEX, S-record or ELF file; for a raw binary ";
  reason += rawBinaryHint;
  return reason;
}

std::string HexFileProblem::Message() const {
  return FilePlaceText(format, path, line) + (line == 0 ? " " : ": ") + reason + ".";
}

namespace {

// Reads an Intel HEX text into `reading`; false when it refuses the file
// (reading.problem then says why).
bool ReadHexText(std::string_view text, const std::string& path, JobHexFileReading& reading) {
  std::size_t skipped = 0;
  const auto countSkipped = [&] {
    if (skipped > kMaxSkipWarnings) {
      reading.warnings.push_back("ERROR: " + std::to_string(skipped - kMaxSkipWarnings) +
                                 " more invalid ihex lines skipped");
    }
  };
  const auto refuse = [&](HexFileFault fault, std::size_t line, std::string reason) {
    countSkipped();
    reading.problem = HexFileProblem{fault, path, line, std::move(reason), kEndFileOpen};
    return false;
  };

  HexRecordReader reader;
  std::size_t lineNumber = 0;
  std::size_t endLine = 0;  // the line of the end record, 0 before it
  for (std::size_t pos = FirstLineStart(text); pos < text.size();) {
    const TextLine line = NextLine(text, pos);
    ++lineNumber;

    const std::string_view record = Trimmed(line.text);
    if (record.empty()) continue;
    if (endLine != 0) {
      return refuse(HexFileFault::kAfterEnd, lineNumber,
                    "follows the end record of line " + std::to_string(endLine) +
                        " (two files joined into one?)");
    }
    if (record.front() != ':') {
      if (std::string fault = RecordAfterTextFault(record); !fault.empty()) {
        return refuse(HexFileFault::kDamaged, lineNumber, std::move(fault));
      }
      if (++skipped <= kMaxSkipWarnings) {
        reading.warnings.push_back(std::string(kInvalidLine) + Quoted(line.text, line.end) + ">");
        reading.skippedLines.push_back({lineNumber, Quoted(record, "")});
      }
      reading.skippedCount = skipped;
      continue;
    }
    if (std::string fault = HexRecordFault(record); !fault.empty()) {
      return refuse(HexFileFault::kDamaged, lineNumber, std::move(fault));
    }
    if (HexRecordType(record) == kEndOfFileRecordType) {
      endLine = lineNumber;
      continue;
    }
    AddDataRecord(reader, record, lineNumber, reading.file);
  }
  if (reading.file.records.empty()) {
    return refuse(HexFileFault::kNoData, 0, "holds no data");
  }
  countSkipped();
  if (endLine == 0) {
    reading.missingEnd = MissingEndWarning(path, ImageFormat::kIntelHex, reading.file.totalBytes);
  }
  return true;
}

// The address a linked address is stored at, as the Intel HEX reader gives
// it: address bit 19 cleared, so a program linked for the flash at 0x80000
// starts at 0.
std::uint32_t StoredAddress(std::uint32_t linked) {
  return linked & ~kLinkedFlashBit;
}

// Adds a block of another kind of file as records of at most
// kImageRecordBytes that end on multiples of it, so only a block's own
// ends may be odd (halfword padding never reaches a neighbouring record's
// byte) and every record lies in one page and one side of address bit 19.
void AddBlockRecords(const ImageBlock& block, JobHexFile& file) {
  std::size_t done = 0;
  while (done < block.data.size()) {
    const std::uint32_t at = block.address + static_cast<std::uint32_t>(done);
    const std::size_t room = kImageRecordBytes - at % kImageRecordBytes;
    const std::size_t length = std::min(room, block.data.size() - done);
    const auto first = block.data.begin() + static_cast<std::ptrdiff_t>(done);
    file.records.push_back(
        {StoredAddress(at), {first, first + static_cast<std::ptrdiff_t>(length)}, block.place});
    file.totalBytes += static_cast<std::uint32_t>(length);
    done += length;
  }
}

// Reads a file of another kind than Intel HEX into `reading`; false when it
// refuses the file.
bool ReadImageContent(const ImageContent& image, ImageFormat format, const std::string& path,
                      JobHexFileReading& reading) {
  if (image.fault) {
    const ImageFault& fault = *image.fault;
    reading.problem =
        HexFileProblem{fault.outsideFlash ? HexFileFault::kTooLarge : HexFileFault::kDamaged,
                       path,
                       fault.place,
                       fault.reason,
                       fault.outsideFlash ? kEndAddressRange : kEndFileOpen,
                       format};
    return false;
  }
  for (const ImageBlock& block : image.blocks) AddBlockRecords(block, reading.file);
  reading.file.segments = image.segments;
  if (reading.file.records.empty()) {
    reading.problem =
        HexFileProblem{HexFileFault::kNoData, path, 0, "holds no data", kEndFileOpen, format};
    return false;
  }
  if (image.endMissing) {
    reading.missingEnd = MissingEndWarning(path, format, reading.file.totalBytes);
  }
  return true;
}

}  // namespace

JobHexFileReading ReadJobHexFile(const std::string& path, std::uint32_t partBytes,
                                 std::optional<std::uint32_t> loadAddress,
                                 std::string_view rawBinaryHint) {
  JobHexFileReading reading;
  const auto refuse = [&](HexFileFault fault, std::string reason) {
    reading.problem = HexFileProblem{fault, path, 0, std::move(reason), kEndFileOpen, std::nullopt};
    return reading;
  };
  std::string content;
  switch (ReadRegularFile(path, content)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kMissing:
      return refuse(HexFileFault::kCannotOpen, "can not be opened: there is no such file");
    case ReadOutcome::kUnreadable:
      return refuse(HexFileFault::kCannotOpen,
                    "can not be opened: it is not a file this user may read");
  }

  const std::optional<ImageFormat> detected = DetectImageFormat(content);
  if (!detected && !loadAddress) {
    return refuse(HexFileFault::kNotAProgram, NotAProgramReason(rawBinaryHint));
  }
  const ImageFormat format = detected.value_or(ImageFormat::kBinary);
  reading.file.format = format;
  bool read = false;
  switch (format) {
    case ImageFormat::kIntelHex:
      read = ReadHexText(content, path, reading);
      break;
    case ImageFormat::kSRecord:
      read = ReadImageContent(ReadSRecordImage(content), format, path, reading);
      break;
    case ImageFormat::kElf:
      read = ReadImageContent(ReadElfImage(content, partBytes), format, path, reading);
      break;
    case ImageFormat::kBinary:
      read = ReadImageContent(ReadBinaryImage(content, *loadAddress), format, path, reading);
      break;
  }
  if (!read) return reading;
  reading.problem = CheckFileFitsPart(path, reading.file, partBytes);
  if (!reading.problem) reading.problem = FirstOverlap(path, reading.file);
  return reading;
}

BoardRecord ToBoardRecord(const JobRecord& record, bool halfwords) {
  BoardRecord out;
  out.address = record.address;
  out.count = static_cast<std::uint32_t>(record.data.size());
  std::copy(record.data.begin(), record.data.end(), out.bytes);
  if (halfwords) PadRecordToHalfwords(out.address, out.bytes, out.count);
  return out;
}

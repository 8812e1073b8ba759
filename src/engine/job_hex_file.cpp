#include "engine/job_hex_file.h"

#include <algorithm>
#include <string_view>

#include "config/regular_file.h"
#include "engine/flash_pages.h"
#include "engine/job_messages.h"
#include "engine/printable_text.h"
#include "engine/step_outcome.h"

namespace {

// What an editor may write before the first line of a UTF-8 file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kInvalidLine = "ERROR: Found invalid ihex line <";
// A binary file given by mistake would otherwise flood standard error.
constexpr std::size_t kMaxSkipWarnings = 10;
// A skipped line is quoted up to this many characters.
constexpr std::size_t kMaxQuotedLine = 511;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One line of the file and the line end that closes it ("" at the end of
// the file).
struct TextLine {
  std::string_view text;
  std::string_view end;
};

// The line that begins at `pos` (a line ends at LF, CR or CR LF); `pos`
// moves on to the next one.
TextLine NextLine(std::string_view text, std::size_t& pos) {
  const std::size_t lineEnd = std::min(text.find_first_of("\r\n", pos), text.size());
  std::size_t next = lineEnd;
  if (next < text.size()) {
    next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
  }
  const TextLine line{text.substr(pos, lineEnd - pos), text.substr(lineEnd, next - lineEnd)};
  pos = next;
  return line;
}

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

std::string MissingEndWarning(const std::string& path, std::uint32_t bytes) {
  return "HEX file " + path + " has no end record: it may have been cut short; only the " +
         std::to_string(bytes) + " bytes it holds are written.";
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

std::optional<HexFileProblem> FirstOverlap(const std::string& path,
                                           const std::vector<JobRecord>& records) {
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
      return HexFileProblem{HexFileFault::kOverlap, path, second,
                            "writes flash offset " + FlashOffsetText(run.start) + ", which line " +
                                std::to_string(first) + " writes too",
                            kEndFileOpen};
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
  return HexFileProblem{HexFileFault::kTooLarge, path, 0,
                        "does not fit the part (" + std::to_string(file.totalBytes) +
                            " bytes, the part holds " + std::to_string(partBytes) + ")",
                        kEndAddressRange};
}

std::string HexFileProblem::Message() const {
  if (line == 0) return "HEX file " + path + " " + reason + ".";
  return "HEX file " + path + ", line " + std::to_string(line) + ": " + reason + ".";
}

JobHexFileReading ReadJobHexFile(const std::string& path, std::uint32_t partBytes) {
  JobHexFileReading reading;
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
    return reading;
  };

  std::string content;
  switch (ReadRegularFile(path, content)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kMissing:
      return refuse(HexFileFault::kCannotOpen, 0, "can not be opened: there is no such file");
    case ReadOutcome::kUnreadable:
      return refuse(HexFileFault::kCannotOpen, 0,
                    "can not be opened: it is not a file this user may read");
  }

  HexRecordReader reader;
  std::size_t lineNumber = 0;
  std::size_t endLine = 0;  // the line of the end record, 0 before it
  const std::string_view text(content);
  for (std::size_t pos = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
       pos < text.size();) {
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
  if (endLine == 0) reading.missingEnd = MissingEndWarning(path, reading.file.totalBytes);
  reading.problem = CheckFileFitsPart(path, reading.file, partBytes);
  if (!reading.problem) reading.problem = FirstOverlap(path, reading.file.records);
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

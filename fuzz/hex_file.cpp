// Arbitrary bytes as a program file (most often Intel HEX, but any kind the
// content makes it): read and checked as a job reads it, with
// what the reading promises checked; its records loaded into an image,
// filled and copied from, with the image checked against a byte-per-address
// model after each step.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/flash_pages.h"
#include "engine/job_hex_file.h"
#include "image/hex_image.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The checking code is left out of coverage: its loops would only slow the
// fuzzer down and steer it by the model instead of by the code under test.
#define PELWICK_NOT_COVERED __attribute__((no_sanitize("coverage")))

// The image as a sorted list of (address, byte), one entry per address.
class Model {
 public:
  using Entry = std::pair<std::uint32_t, std::uint8_t>;

  // Puts `count` bytes at `address`, dropping those above 0xFFFFFFFF.
  PELWICK_NOT_COVERED void Put(std::uint32_t address, const std::uint8_t* data,
                               std::uint32_t count) {
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + count, 1ull << 32);
    std::vector<Entry> span;
    for (std::uint64_t a = address; a < end; ++a)
      span.emplace_back(static_cast<std::uint32_t>(a), data[a - address]);
    Replace(address, end, span);
  }

  PELWICK_NOT_COVERED std::uint32_t CountIn(std::uint32_t start, std::uint64_t end) const {
    return static_cast<std::uint32_t>(Lower(end) - Lower(start));
  }

  // Gives every address of the range that holds nothing the byte `value`.
  PELWICK_NOT_COVERED void FillHoles(std::uint32_t start, std::uint64_t end, std::uint8_t value) {
    std::vector<Entry> span;
    auto it = entries_.begin() + static_cast<std::ptrdiff_t>(Lower(start));
    for (std::uint64_t a = start; a < end; ++a) {
      if (it != entries_.end() && it->first == a)
        span.push_back(*it++);
      else
        span.emplace_back(static_cast<std::uint32_t>(a), value);
    }
    Replace(start, end, span);
  }

  // Whether all `count` addresses from `address` on hold bytes.
  PELWICK_NOT_COVERED bool Holds(std::uint32_t address, std::uint32_t count) const {
    const std::uint64_t end = std::uint64_t{address} + count;
    return end <= 1ull << 32 && CountIn(address, end) == count;
  }

  std::uint8_t At(std::uint32_t address) const { return entries_[Lower(address)].second; }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  PELWICK_NOT_COVERED std::size_t Lower(std::uint64_t address) const {
    return static_cast<std::size_t>(
        std::lower_bound(entries_.begin(), entries_.end(), address,
                         [](const Entry& e, std::uint64_t a) { return e.first < a; }) -
        entries_.begin());
  }

  PELWICK_NOT_COVERED void Replace(std::uint64_t start, std::uint64_t end,
                                   const std::vector<Entry>& span) {
    const auto from = entries_.begin() + static_cast<std::ptrdiff_t>(Lower(start));
    const auto to = entries_.begin() + static_cast<std::ptrdiff_t>(Lower(end));
    const auto at = entries_.erase(from, to);
    entries_.insert(at, span.begin(), span.end());
  }

  std::vector<Entry> entries_;
};

PELWICK_NOT_COVERED void CheckImage(const HexImage& image, const Model& model) {
  const auto& entries = model.Entries();
  std::size_t next = 0;
  std::uint64_t previousEnd = 0;
  bool first = true;
  for (const ImageSegment* s = image.first.get(); s; s = s->next.get()) {
    Check(s->length > 0 && s->length <= s->capacity);
    Check(first || s->start > previousEnd);
    first = false;
    previousEnd = std::uint64_t{s->start} + s->length;
    Check(previousEnd <= std::uint64_t{1} << 32);
    for (std::uint32_t i = 0; i < s->length; ++i, ++next) {
      Check(next < entries.size());
      Check(entries[next].first == s->start + i && entries[next].second == s->data[i]);
    }
  }
  Check(next == entries.size());
}

void LoadFillCopy(const JobHexFile& file, const std::uint8_t* bytes, std::size_t size) {
  HexImage image;
  Model model;
  for (const JobRecord& record : file.records) {
    const auto count = static_cast<std::uint32_t>(record.data.size());
    AddSegment(image, record.data.data(), record.address, count);
    model.Put(record.address, record.data.data(), count);
  }
  CheckImage(image, model);

  // The fill range comes from the input's first bytes, placed near the
  // loaded data when there is any.
  if (size < 7) return;
  const std::uint32_t near = image.first ? image.first->start : 0;
  const std::uint32_t start = near + static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
  const std::uint32_t length = (bytes[2] | bytes[3] << 8) % 4097;
  const bool ifEmpty = bytes[4] & 1;
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start} + length, 1ull << 32);
  const std::uint32_t total = model.CountIn(start, end);
  Check(FillRange(image, start, length, 0xA5, ifEmpty) == total);
  if (total != 0 || ifEmpty) model.FillHoles(start, end, 0xA5);
  CheckImage(image, model);

  const std::uint32_t at = start + bytes[5];
  const std::uint32_t count = bytes[6] * 4u;
  const bool whole = model.Holds(at, count);
  std::vector<std::uint8_t> out(count + 1, 0x5A);
  Check(CopyImageBytes(image, at, count, out.data()) == whole);
  for (std::uint32_t i = 0; i < count; ++i) Check(out[i] == (whole ? model.At(at + i) : 0x5A));
  Check(out[count] == 0x5A);

  HexImage copy;
  AddSegments(copy, image);
  CheckImage(copy, model);
  FreeImage(image);
  Check(!image.first);
}

// One scratch file per fuzzing process, removed when it exits.
std::string& ScratchPath() {
  static std::string path;
  return path;
}

// What a reading promises: a file it takes holds data, in records of 1 to
// 255 bytes on ascending lines, that never write one byte of the window
// twice, and counts them right; a file it refuses is refused with end code
// 2 (3 when it holds more than the window) and a line inside the file.
PELWICK_NOT_COVERED void CheckReading(const JobHexFileReading& reading, std::string_view input) {
  if (!reading.Ok()) {
    Check(reading.problem->endCode == (reading.problem->fault == HexFileFault::kTooLarge ? 3 : 2));
    Check(reading.problem->fault != HexFileFault::kCannotOpen);
    const bool text = reading.problem->format == ImageFormat::kIntelHex ||
                      reading.problem->format == ImageFormat::kSRecord;
    Check(!text || reading.problem->line <=
                       static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n') +
                                                std::count(input.begin(), input.end(), '\r') + 1));
    return;
  }
  const JobHexFile& file = reading.file;
  Check(!file.records.empty());
  std::vector<bool> written(kFlashWindowSize);
  std::uint32_t total = 0;
  std::size_t line = 0;
  for (const JobRecord& record : file.records) {
    Check(!record.data.empty() && record.data.size() <= 255);
    // Records cut from one S-record or ELF segment share its place.
    Check(record.line > line || (file.format != ImageFormat::kIntelHex && record.line == line));
    line = record.line;
    total += static_cast<std::uint32_t>(record.data.size());
    for (std::uint32_t i = 0; i < record.data.size(); ++i) {
      const std::uint32_t at = (record.address + i) % kFlashWindowSize;
      Check(!written[at]);
      written[at] = true;
    }
  }
  Check(total == file.totalBytes);
}

JobHexFileReading ReadAsAJob(const std::uint8_t* bytes, std::size_t size) {
  std::string& path = ScratchPath();
  if (path.empty()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pelwick-hexfuzz-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    Check(fd >= 0);
    close(fd);
    path = pattern;
    std::atexit([] { std::remove(ScratchPath().c_str()); });
  }
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    Check(out.good());
  }
  JobHexFileReading reading = ReadJobHexFile(path);
  CheckReading(reading, input);
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const JobHexFileReading reading = ReadAsAJob(bytes, size);
  LoadFillCopy(reading.file, bytes, size);
  return 0;
}

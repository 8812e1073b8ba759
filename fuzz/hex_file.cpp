// Arbitrary bytes as a HEX file: loaded into an image, filled and copied
// from, with the image checked against a byte-per-address model after each
// step; and read as the tokens of a download pass from a file, checked
// against a plain split of the same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/hex_image.h"
#include "image/hex_record.h"
#include "image/hex_token_stream.h"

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

void LoadFillCopy(const std::uint8_t* bytes, std::size_t size) {
  HexImage image;
  Model model;
  std::istringstream in(std::string(reinterpret_cast<const char*>(bytes), size));
  std::ostringstream err;
  LoadHexFile(
      in,
      [&](const std::uint8_t* data, std::uint32_t address, std::uint32_t count) {
        AddSegment(image, data, address, count);
        model.Put(address, data, count);
        return 0;
      },
      err);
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

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The tokens a pass must give: blank-separated, cut to one character more
// than the longest record, up to the end record.
PELWICK_NOT_COVERED std::vector<std::string> ExpectedTokens(std::string_view input) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (true) {
    while (i < input.size() && IsBlank(input[i])) ++i;
    if (i == input.size()) return tokens;
    const std::size_t from = i;
    while (i < input.size() && !IsBlank(input[i])) ++i;
    const std::string_view token = input.substr(from, i - from);
    if (token.substr(0, 11) == ":00000001FF") return tokens;
    tokens.emplace_back(token.substr(0, kMaxHexRecordText + 1));
  }
}

// One scratch file per fuzzing process, removed when it exits.
std::string& ScratchPath() {
  static std::string path;
  return path;
}

void TokenPass(const std::uint8_t* bytes, std::size_t size) {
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
  HexTokenStream stream;
  Check(stream.Open(path));
  HexRecordReader reader;
  std::vector<std::string> tokens;
  std::string token;
  while (stream.Next(token)) {
    std::uint8_t data[kHexRecordDataSize];
    std::uint32_t address = 0, count = 0;
    reader.ParseHexRecord(token, address, count, true, data);
    tokens.push_back(token);
  }
  stream.Close();
  Check(tokens == ExpectedTokens(input));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  LoadFillCopy(bytes, size);
  TokenPass(bytes, size);
  return 0;
}

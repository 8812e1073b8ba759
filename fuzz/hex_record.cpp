// Record texts of any content through the record reader, with and without
// halfword padding: no read or write out of bounds, and the padded result is
// always the plain one widened to even ends with 0xFF.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "image/hex_record.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Result {
  std::uint32_t address = 0;
  std::uint32_t count = 0;
  std::uint8_t data[kHexRecordDataSize];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  HexRecordReader plain;
  HexRecordReader padded;
  plain.SetPadToHalfwords(true);
  padded.SetPadToHalfwords(true);

  // Records separated by line feeds, so extended-address records set the
  // base for those behind them.
  std::size_t from = 0;
  while (from <= input.size()) {
    std::size_t to = input.find('\n', from);
    if (to == std::string_view::npos) to = input.size();
    const std::string_view text = input.substr(from, to - from);
    from = to + 1;

    Result p;
    Result q;
    plain.ParseHexRecord(text, p.address, p.count, false, p.data);
    padded.ParseHexRecord(text, q.address, q.count, true, q.data);
    Check(plain.HexAddressBase() == padded.HexAddressBase());
    Check(p.count <= 255);
    if (text.size() > kMaxHexRecordText) Check(p.count == 0);
    Check((p.count == 0) == (q.count == 0));
    if (p.count == 0) continue;

    Check(q.address % 2 == 0 && q.count % 2 == 0);
    Check(q.count <= kHexRecordDataSize);
    const std::uint32_t front = p.address - q.address;
    Check(front <= 1);
    Check(q.count >= p.count + front && q.count - p.count - front <= 1);
    Check(std::memcmp(q.data + front, p.data, p.count) == 0);
    if (front) Check(q.data[0] == 0xFF);
    if (q.count > p.count + front) Check(q.data[q.count - 1] == 0xFF);
  }
  return 0;
}

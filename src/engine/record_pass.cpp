/*
 * Decodes a HEX file token by token and hands its data to a callback.
 */
#include "engine/record_pass.h"

#include "image/hex_token_stream.h"

bool ReadRecordPass(
    HexRecordReader& reader, const std::string& path, bool align,
    const std::function<bool(std::uint32_t address, std::span<const std::uint8_t> data)>& visit) {
  HexTokenStream in;
  if (!in.Open(path)) {
    return false;
  }
  // The caller's reader may still hold the extended address of an earlier pass, which would shift
  // these records.
  reader.ResetHexAddressBase();
  std::string token;
  std::uint8_t data[kHexRecordDataSize];
  while (in.Next(token)) {
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    reader.ParseHexRecord(token, address, count, align, data);
    // The span points into `data`, which is reused for each token: a visitor that keeps bytes must
    // copy them.
    if (count > 0 && !visit(address, std::span<const std::uint8_t>(data, count))) {
      break;
    }
  }
  in.Close();
  return true;
}

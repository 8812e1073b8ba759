#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job_hex_file.h"

// How a serial number is laid out in the board's flash.
struct SerialFormat {
  enum class Encoding { kU32Le, kU32Be, kAscii };
  Encoding encoding = Encoding::kU32Le;
  std::uint32_t width = 4;  // bytes in the flash

  // The greatest number the format holds.
  std::uint64_t Largest() const;
  // The bytes of `number` (at most Largest()): a 32-bit word, or decimal
  // digits padded with leading zeros to the width.
  std::vector<std::uint8_t> Bytes(std::uint64_t number) const;
};

// "u32le", "u32be" or "ascii:N" (N digits, 1 to 18); nullopt for anything else.
std::optional<SerialFormat> ParseSerialFormat(std::string_view text);

// The flash of a part as the part database gives it.
struct PartFlash {
  std::uint32_t romStart = 0;
  std::uint32_t romEnd = 0;  // inclusive
  std::uint32_t kStart = 0;  // the boot loader's kernel, up to romEnd
};

// Where a serial number goes, or why it can not go there.
struct SerialPlace {
  enum class Fault { kNone, kOutsidePart, kKernel, kOnFileBytes };
  Fault fault = Fault::kNone;
  std::uint32_t offset = 0;  // in the flash window, as record addresses are
  std::string reason;        // for a fault: what the bytes there do, "lie outside ..."
};

// Places `width` bytes at `address`, written as the part's address
// (0x80100) or as an offset into its flash (0x100). It must lie in the
// part's flash below the kernel, and share no halfword with a byte the file
// sets: a part that programs whole halfwords pads each write to them, which
// would overwrite the neighbour.
SerialPlace PlaceSerial(std::uint32_t address, std::uint32_t width, const PartFlash& part,
                        const JobHexFile& file);

// `file` with `bytes` at `offset` as one more record: a board's own image.
JobHexFile WithSerial(const JobHexFile& file, std::uint32_t offset,
                      const std::vector<std::uint8_t>& bytes);

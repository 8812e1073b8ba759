#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "image/hex_record.h"

// One pass over a HEX file as the download reads it: from the beginning,
// with a fresh extended address base, every usable data record in file
// order until the end record or the end of the file; `align` lets the
// reader pad records to halfwords when the board needs it. `visit` returns false
// to stop the pass. Gives false when the file cannot be opened.
bool ReadRecordPass(
    HexRecordReader& reader, const std::string& path, bool align,
    const std::function<bool(std::uint32_t address, std::span<const std::uint8_t> data)>& visit);

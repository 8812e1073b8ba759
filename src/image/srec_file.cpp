// Motorola S-records: "S", a type digit, a count of the bytes that follow
// (address, data, checksum), the address (2, 3 or 4 bytes by type), the
// data and a checksum that makes the low byte of the sum of count, address
// and data bytes 0xFF. S0 is a header, S1/S2/S3 carry data, S5/S6 count the
// data records before them, S7/S8/S9 end the file.
#include <array>
#include <cstdint>
#include <string>

#include "image/hex_record.h"
#include "image/image_content.h"
#include "image/record_text.h"

namespace {

constexpr std::size_t kTypeDigits = 2;  // "S" and the type
constexpr std::size_t kChecksumBytes = 1;

// The address bytes of each type; 0 for S4, which is not a record type.
constexpr std::array<std::size_t, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

bool IsDataType(int type) {
  return type >= 1 && type <= 3;
}
bool IsCountType(int type) {
  return type == 5 || type == 6;
}
bool IsEndType(int type) {
  return type >= 7;
}

std::uint32_t ByteAt(std::string_view text, std::size_t pos) {
  return static_cast<std::uint32_t>((HexDigitValue(text[pos]) << 4) | HexDigitValue(text[pos + 1]));
}

// A record read from a line that SRecordFault found well formed.
struct SRecord {
  int type = 0;
  std::uint32_t address = 0;  // for S5/S6 the count they hold
  std::string_view dataDigits;
};

// What is wrong with a line that begins with "S" and a digit, or "".
std::string SRecordFault(std::string_view text) {
  const int type = text[1] - '0';
  if (kAddressBytes[type] == 0) return "S4 is not an S-record type";
  for (std::size_t i = kTypeDigits; i < text.size(); ++i) {
    if (!IsHexDigit(text[i])) {
      return "character " + std::to_string(i + 1) + " (" + CharacterName(text[i]) +
             ") is not a hexadecimal digit";
    }
  }
  if (text.size() < kTypeDigits + 2) return "the record ends before its count";
  const std::uint32_t count = ByteAt(text, kTypeDigits);
  const std::size_t expected = kTypeDigits + 2 + std::size_t{2} * count;
  if (text.size() != expected) {
    return "the record holds " + std::to_string(text.size()) + " characters, its count of " +
           std::to_string(count) + " bytes needs " + std::to_string(expected);
  }
  if (count < kAddressBytes[type] + kChecksumBytes) {
    return "its count of " + std::to_string(count) + " bytes is too small for an S" +
           std::to_string(type) + " record's address and checksum";
  }
  std::uint32_t sum = 0;
  for (std::size_t pos = kTypeDigits; pos < text.size(); pos += 2) sum += ByteAt(text, pos);
  if ((sum & 0xFF) != 0xFF) return "the checksum does not add up";
  if (IsCountType(type) && count != kAddressBytes[type] + kChecksumBytes) {
    return "a count record (S" + std::to_string(type) + ") carries data";
  }
  return {};
}

SRecord ParseSRecord(std::string_view text) {
  SRecord record;
  record.type = text[1] - '0';
  const std::size_t addressBytes = kAddressBytes[record.type];
  std::size_t pos = kTypeDigits + 2;
  for (std::size_t i = 0; i < addressBytes; ++i, pos += 2) {
    record.address = (record.address << 8) | ByteAt(text, pos);
  }
  record.dataDigits = text.substr(pos, text.size() - pos - 2 * kChecksumBytes);
  return record;
}

// Adds a data record's bytes to `image`; the fault of a record that can't
// be placed, else "".
std::string AddData(const SRecord& record, std::size_t line, ImageContent& image) {
  const std::size_t bytes = record.dataDigits.size() / 2;
  if (bytes == 0) return {};
  if (bytes - 1 > UINT32_MAX - record.address) {
    return "the record runs past the end of the address space";
  }
  ImageBlock block{record.address, {}, line};
  block.data.reserve(bytes);
  for (std::size_t i = 0; i < record.dataDigits.size(); i += 2) {
    block.data.push_back(static_cast<std::uint8_t>(ByteAt(record.dataDigits, i)));
  }
  image.blocks.push_back(std::move(block));
  return {};
}

}  // namespace

ImageContent ReadSRecordImage(std::string_view content) {
  ImageContent image;
  std::size_t lineNumber = 0;
  std::size_t endLine = 0;
  std::size_t dataRecords = 0;
  const auto refuse = [&](std::string reason) {
    image.blocks.clear();
    image.fault = ImageFault{lineNumber, std::move(reason), false};
    return image;
  };
  for (std::size_t pos = FirstLineStart(content); pos < content.size();) {
    const std::string_view line = Trimmed(NextLine(content, pos).text);
    ++lineNumber;
    if (line.empty()) continue;
    if (endLine != 0) {
      return refuse("follows the end record of line " + std::to_string(endLine) +
                    " (two files joined into one?)");
    }
    if (!StartsSRecord(line)) {
      return refuse("not an S-record (a record begins with S and a type digit)");
    }
    if (std::string fault = SRecordFault(line); !fault.empty()) return refuse(std::move(fault));
    const SRecord record = ParseSRecord(line);
    if (IsEndType(record.type)) {
      endLine = lineNumber;
    } else if (IsCountType(record.type)) {
      if (record.address != dataRecords) {
        return refuse("the count record says " + std::to_string(record.address) +
                      " data records, the file holds " + std::to_string(dataRecords) +
                      " before it");
      }
    } else if (IsDataType(record.type)) {
      ++dataRecords;
      if (std::string fault = AddData(record, lineNumber, image); !fault.empty()) {
        return refuse(std::move(fault));
      }
    }
  }
  image.endMissing = endLine == 0;
  return image;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The value of one hexadecimal digit: '0'-'9' and 'A'-'F' as usual, every
// other character its code minus 0x57, kept to 8 bits ('a'-'f' give 10-15).
std::uint8_t HexDigitValue(char c);

// The largest record text (255 data bytes) and the data buffer that
// ParseHexRecord needs (255 bytes plus two of halfword padding).
inline constexpr std::size_t kMaxHexRecordText = 521;
inline constexpr std::size_t kHexRecordDataSize = 257;

inline constexpr std::uint8_t kEndOfFileRecordType = 0x01;

// What is wrong with a record text, or "" when it is a well-formed record:
// a colon, hexadecimal digits only, exactly as many as its count asks for,
// a checksum that adds up, a type from 00 to 05, and two bytes in an
// extended address record (types 02 and 04). The text carries no line end.
std::string HexRecordFault(std::string_view text);

// The record type of a text that HexRecordFault finds well formed.
std::uint8_t HexRecordType(std::string_view text);

// Where a record stands in a line that does not begin with it: the first
// colon followed by at least the ten digits of the shortest record
// (count, offset, type and checksum). npos when the line holds none, as a
// line of text with a time or a label ("12:30", "id: 7") does not.
std::size_t RecordAfterOtherText(std::string_view line);

// Widens a record to whole halfwords: an odd start moves down one byte with
// a leading 0xFF, an odd end gets a trailing 0xFF. `data` holds `count`
// bytes and has room for two more.
void PadRecordToHalfwords(std::uint32_t& address, std::uint8_t* data, std::uint32_t& count);

// The record reader of the download passes, with the state Intel HEX keeps
// between records: the extended address base and the halfword switch.
class HexRecordReader {
 public:
  void ResetHexAddressBase() { base_ = 0; }
  std::uint32_t HexAddressBase() const { return base_; }

  // Set once the device is identified; pads records to 16-bit alignment
  // when a pass asks for it.
  void SetPadToHalfwords(bool on) { padToHalfwords_ = on; }
  bool PadToHalfwords() const { return padToHalfwords_; }

  // Parses one record text. `count` is 0 for anything that is not a usable
  // data record; otherwise `address` is absolute and `data` holds `count`
  // bytes. A text longer than kMaxHexRecordText is rejected (count 0). A
  // numeric field counts only when all of its characters are hexadecimal
  // digits inside the text.
  void ParseHexRecord(std::string_view text, std::uint32_t& address, std::uint32_t& count, bool pad,
                      std::uint8_t (&data)[kHexRecordDataSize]);

 private:
  std::uint32_t base_ = 0;
  bool padToHalfwords_ = false;
};

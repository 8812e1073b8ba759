#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The pieces the text formats of program files (Intel HEX, S-records)
// share: lines, blanks and hexadecimal digits.

// What an editor may write before the first line of a UTF-8 file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c);
// `text` without the blanks around it.
std::string_view Trimmed(std::string_view text);

bool IsHexDigit(char c);

// A character as a message quotes it: printable ones as they are, others by
// their code, so no control character of a file reaches the terminal.
std::string CharacterName(char c);

// One line of a file and the line end that closes it ("" at the end of the
// file).
struct TextLine {
  std::string_view text;
  std::string_view end;
};

// The line that begins at `pos` (a line ends at LF, CR or CR LF); `pos`
// moves on to the next one.
TextLine NextLine(std::string_view text, std::size_t& pos);

// Where the first line of `text` begins: behind a byte order mark, if any.
std::size_t FirstLineStart(std::string_view text);

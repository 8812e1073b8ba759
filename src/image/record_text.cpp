/*
 * Splits text into lines and classifies or names single characters for the program file readers.
 * Callers loop on NextLine while the position is inside the text, usually trimming what it
 * returns.
 */
#include "image/record_text.h"

#include <algorithm>
#include <cstdio>

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string CharacterName(char c) {
  // Plain char may be signed; without the cast a byte such as 0xE9 could turn negative and print
  // wrongly.
  const auto code = static_cast<unsigned char>(c);
  if (code > 0x20 && code < 0x7F) return std::string("'") + c + "'";
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code));
  return text;
}

TextLine NextLine(std::string_view text, std::size_t& pos) {
  // With no line end left, npos is cut to the text's size.
  const std::size_t lineEnd = std::min(text.find_first_of("\r\n", pos), text.size());
  std::size_t next = lineEnd;
  if (next < text.size()) {
    // CR LF counts as one end, so "a\r\nb" gives "a" and moves `pos` to 3, with no empty line
    // between.
    next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
  }
  const TextLine line{text.substr(pos, lineEnd - pos), text.substr(lineEnd, next - lineEnd)};
  pos = next;
  return line;
}

std::size_t FirstLineStart(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

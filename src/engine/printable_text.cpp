/*
 * Copies text byte by byte, replacing control bytes other than tab, and those from 0x7F up, with
 * four-character escapes: 0x1B becomes \x1B.
 */
#include "engine/printable_text.h"

#include <cstdio>

std::string PrintableText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if ((code < 0x20 && c != '\t') || code >= 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

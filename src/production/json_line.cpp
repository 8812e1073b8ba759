/*
 * Builds a JSON object as text in body_, which starts as the open brace. Each field method goes
 * through Key, which adds the comma and the quoted name, and then appends its value; str() closes
 * the brace on a copy, so more fields may follow. Keys are not compared, so the caller must give
 * each one once.
 */
#include "production/json_line.h"

#include <cmath>
#include <cstdio>

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

JsonLine& JsonLine::Key(std::string_view key) {
  // A size of 1 is the brace alone, so the first field gets no comma.
  if (body_.size() > 1) body_ += ",";
  body_ += JsonString(key) + ":";
  return *this;
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  Key(key).body_ += JsonString(value);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view key, std::int64_t value) {
  Key(key).body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Real(std::string_view key, double value) {
  char text[32];
  // JSON has no NaN or infinity, so these are written as 0.000.
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) ? value : 0.0);
  Key(key).body_ += text;
  return *this;
}

JsonLine& JsonLine::Flag(std::string_view key, bool value) {
  Key(key).body_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
  Key(key).body_ += json;
  return *this;
}

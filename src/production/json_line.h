#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One JSON object, built field by field, written as one line.
class JsonLine {
 public:
  JsonLine& Text(std::string_view key, std::string_view value);
  JsonLine& Number(std::string_view key, std::int64_t value);
  JsonLine& Real(std::string_view key, double value);
  JsonLine& Flag(std::string_view key, bool value);
  // `json` is already JSON (an array or object).
  JsonLine& Raw(std::string_view key, std::string_view json);

  // The object, without a line break.
  std::string str() const { return body_ + "}"; }

 private:
  JsonLine& Key(std::string_view key);
  std::string body_ = "{";
};

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

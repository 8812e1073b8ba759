#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// One value of a flat JSON object: a string, a number (kept as written, so
// a 64-bit number loses no digit), true, false or null.
struct FlatJsonValue {
  enum class Kind { kText, kNumber, kFlag, kNull };
  Kind kind = Kind::kNull;
  std::string text;  // the string, or the number as written
  bool flag = false;

  // The value as a whole number; nullopt for anything else.
  std::optional<std::int64_t> Integer() const;
};

using FlatJsonObject = std::map<std::string, FlatJsonValue, std::less<>>;

// Reads one JSON object whose values are not objects or arrays (a line of
// the job log); nullopt when `text` is not such an object, whole.
std::optional<FlatJsonObject> ReadFlatJsonObject(std::string_view text);

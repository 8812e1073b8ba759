/*
 * Parses a text holding exactly one JSON object whose values are strings, numbers, true, false or
 * null. A cursor moves forward over the text as Object calls String and Value for each pair, and
 * the first mismatch makes the whole result nullopt, so no partly read object gets out. Numbers
 * are kept as their text and converted only when Integer is asked for.
 */
#include "production/flat_json.h"

#include <charconv>

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<FlatJsonObject> Object() {
    FlatJsonObject object;
    if (!Take('{')) return std::nullopt;
    if (!Take('}')) {
      // A comma must be followed by another key, so a trailing one as in {"a":1,} is refused.
      do {
        std::string key;
        FlatJsonValue value;
        if (!String(key) || !Take(':') || !Value(value)) return std::nullopt;
        // A repeated key keeps its last value.
        object[key] = std::move(value);
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
    }
    SkipBlanks();
    // Anything but blanks behind the closing brace refuses the text.
    if (pos_ != text_.size()) return std::nullopt;
    return object;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
  }

  // Blanks before `c` are consumed even when `c` doesn't match; `c` itself only on a match.
  bool Take(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Matches a prefix only: in "truex" the word is taken, and Object then fails on the "x" where it
  // wants a comma or brace.
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Four hex digits reach at most 0xFFFF, so three bytes suffice: 0x20AC becomes E2 82 AC.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Entered with the cursor just behind the backslash.
  bool Escape(std::string& out) {
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u': {
        std::uint32_t code = 0;
        const std::string_view digits = text_.substr(pos_, 4);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
        // from_chars stops quietly at the first character that isn't a digit, so the end must be
        // compared as well: "00zz" converts without an error but is refused here. The size test
        // catches a text that ends early.
        if (digits.size() != 4 || error != std::errc() || end != digits.data() + 4) return false;
        pos_ += 4;
        AppendUtf8(out, code);
        return true;
      }
      default:
        return false;
    }
  }

  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Raw control characters must be escaped. The cast keeps UTF-8 bytes from 0x80 up from
      // comparing as negative where char is signed.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
      } else if (!Escape(out)) {
        return false;
      }
    }
    return false;
  }

  // The double only finds where the number ends and refuses one out of range; keeping the text
  // spares large integers the rounding.
  bool Number(std::string& out) {
    const std::size_t start = pos_;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value);
    if (error != std::errc()) return false;
    pos_ = static_cast<std::size_t>(end - text_.data());
    out = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  bool Value(FlatJsonValue& value) {
    SkipBlanks();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '"') {
      value.kind = FlatJsonValue::Kind::kText;
      return String(value.text);
    }
    if (Word("true") || Word("false")) {
      value.kind = FlatJsonValue::Kind::kFlag;
      // `c` was read before Word moved the cursor, so it still tells the two words apart.
      value.flag = c == 't';
      return true;
    }
    if (Word("null")) {
      value.kind = FlatJsonValue::Kind::kNull;
      return true;
    }
    // Whatever is left must be a number, so a nested object or an array fails here.
    value.kind = FlatJsonValue::Kind::kNumber;
    return Number(value.text);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::int64_t> FlatJsonValue::Integer() const {
  if (kind != Kind::kNumber) return std::nullopt;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up: "5.0" and "1e3" stop early and give nullopt, as does a value
  // beyond 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<FlatJsonObject> ReadFlatJsonObject(std::string_view text) {
  return Reader(text).Object();
}

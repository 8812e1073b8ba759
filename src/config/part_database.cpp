#include "config/part_database.h"

#include <algorithm>

#include "config/profile.h"
#include "config/regular_file.h"

namespace {

// Every lookup passes a 256-character result buffer.
constexpr std::size_t kValueBuffer = 256;
// The list is read in pieces of at most this many characters, each ending at
// a line break when one comes first.
constexpr std::size_t kPieceLength = 511;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::string>> PartDatabase::ListPartNames() const {
  std::string content;
  if (ReadRegularFile(path_, content) != ReadOutcome::kRead) return std::nullopt;

  std::vector<std::string> names;
  std::string_view rest = content;
  // A file saved with a UTF-8 mark still begins with its first line, as the
  // value lookups see it.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  while (!rest.empty()) {
    std::size_t length = std::min(rest.size(), kPieceLength);
    const auto lineBreak = rest.substr(0, length).find('\n');
    if (lineBreak != std::string_view::npos) length = lineBreak + 1;
    std::string_view piece = rest.substr(0, length);
    rest.remove_prefix(length);

    // A piece is text: a NUL byte ends it.
    piece = piece.substr(0, std::min(piece.find('\0'), piece.size()));
    if (piece.empty() || piece.front() != '[') continue;
    piece.remove_prefix(1);
    names.emplace_back(piece.substr(0, std::min(piece.find(']'), piece.size())));
  }
  return names;
}

std::string PartDatabase::ReadPartValue(std::string_view part, std::string_view key,
                                        std::string_view fallback) const {
  return ProfileGetString(path_, part, key, fallback, kValueBuffer);
}

bool PartDatabase::ReadPartNumber(std::string_view part, std::string_view key,
                                  std::string_view fallback, std::uint32_t& value) const {
  return ParsePartNumber(ReadPartValue(part, key, fallback), value);
}

bool PartDatabase::PartDatabaseExists() const {
  return CanReadRegularFile(path_);
}

bool ParsePartNumber(std::string_view text, std::uint32_t& value) {
  if (!text.starts_with("0x") || text.size() < 3 || HexDigit(text[2]) < 0) return false;
  std::uint64_t parsed = 0;
  for (std::size_t i = 2; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
    parsed = parsed * 16 + static_cast<std::uint64_t>(HexDigit(text[i]));
    // More than 32 bits is no address or size of this flash: rather than
    // keep a wrapped or clipped number, the text does not parse.
    if (parsed > 0xFFFFFFFFULL) return false;
  }
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

std::string PartDbMissingPageText(const std::string& partDbPath) {
  return "Configuration file \"" + partDbPath +
         "\" cannot be located.\n\nPlease re-install pelwick to fix this problem.";
}

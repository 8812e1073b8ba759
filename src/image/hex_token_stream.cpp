#include "image/hex_token_stream.h"

#include <filesystem>
#include <string_view>

#include "image/hex_record.h"

namespace {

constexpr std::string_view kEndRecord = ":00000001FF";

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool HexTokenStream::Open(const std::string& path) {
  Close();
  // Every pass reads the file from its start again, so only a regular file
  // will do: a directory reads as an empty file, a pipe is empty by the
  // second pass, a FIFO without a writer blocks the open, and a device such
  // as /dev/zero never ends.
  // Paths are UTF-8, also where the system's narrow code page is another.
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  in_.open(file, std::ios::in | std::ios::binary);
  return in_.is_open();
}

void HexTokenStream::Close() {
  if (in_.is_open()) in_.close();
  in_.clear();
}

// A token longer than the longest record is handed out as its first
// kMaxHexRecordText + 1 characters, which the record reader rejects; the
// rest of it is skipped, so a token of any size costs bounded memory and
// never turns into further tokens.
bool HexTokenStream::Next(std::string& token) {
  token.clear();
  if (!in_.is_open()) return false;
  std::streambuf* buffer = in_.rdbuf();
  constexpr auto eof = std::char_traits<char>::eof();

  int c = buffer->sgetc();
  while (c != eof && IsBlank(c)) c = buffer->snextc();
  if (c == eof) {
    Close();
    return false;
  }
  while (c != eof && !IsBlank(c)) {
    if (token.size() <= kMaxHexRecordText) token.push_back(static_cast<char>(c));
    c = buffer->snextc();
  }
  if (std::string_view(token).substr(0, kEndRecord.size()) == kEndRecord) {
    Close();
    token.clear();
    return false;
  }
  return true;
}

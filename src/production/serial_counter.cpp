#include "production/serial_counter.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>

#include "config/atomic_file.h"
#include "config/file_lock.h"
#include "config/regular_file.h"

namespace {

// Takes are short; a station waits this long for another's.
constexpr auto kLockPatience = std::chrono::seconds(10);
// A counter line longer than this is no number this program wrote.
constexpr std::size_t kMaxQuoted = 40;

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Named(const std::string& path) {
  return "serial number counter \"" + path + "\"";
}

// The counter's number from its content; `empty` content stands for a
// counter that is still to be made (the lock creates an empty file).
CounterOutcome Parse(const std::string& path, const std::string& content,
                     std::optional<std::uint64_t> start) {
  const std::string_view text = Trimmed(content);
  if (text.empty()) {
    if (start) return {*start, ""};
    // Only the console's flag form takes a start; the other forms are told
    // how to begin a counter without it too.
    return {0, Named(path) + " does not exist or is empty: write the first serial number into " +
                   "it, or begin it at N with pelwick-cli write's --serial-start N"};
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) {
    const std::string quoted(text.substr(0, kMaxQuoted));
    return {0, Named(path) + " does not hold a number (it holds \"" + quoted +
                   (text.size() > kMaxQuoted ? "..." : "") + "\"): it must be one line, the next " +
                   "serial number in decimal"};
  }
  return {start ? std::max(number, *start) : number, ""};
}

CounterOutcome Read(const std::string& path, std::optional<std::uint64_t> start) {
  std::string content;
  switch (ReadRegularFile(path, content)) {
    case ReadOutcome::kRead:
      return Parse(path, content, start);
    case ReadOutcome::kMissing:
      return Parse(path, "", start);
    case ReadOutcome::kUnreadable:
      break;
  }
  return {0, Named(path) + " can not be read: it is not a file this user may read"};
}

}  // namespace

CounterOutcome PeekSerialCounter(const std::string& path, std::optional<std::uint64_t> start) {
  return Read(path, start);
}

CounterOutcome TakeSerialNumber(const std::string& path, std::optional<std::uint64_t> start,
                                std::uint64_t largest) {
  const FileLock lock(path, kLockPatience);
  if (!lock.Held()) {
    return {0, Named(path) + " could not be locked: its folder may not be written, or another " +
                   "program held its lock for too long"};
  }
  CounterOutcome taken = Read(path, start);
  if (!taken.Ok()) return taken;
  if (taken.number > largest) {
    return {0, Named(path) + " is at " + std::to_string(taken.number) +
                   ", past the largest number the serial format holds (" + std::to_string(largest) +
                   ")"};
  }
  if (!ReplaceFileAtomically(path, std::to_string(taken.number + 1) + "\n")) {
    return {0, Named(path) + " could not be advanced: its folder may not be written, or the " +
                   "disk is full"};
  }
  return taken;
}

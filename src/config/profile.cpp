#include "config/profile.h"

// Settings are 8-bit texts as stored: no character conversion. The
// library is used header-only (Debian's header hides its code otherwise), so
// it is built with the same options as ours.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "config/atomic_file.h"
#include "config/file_lock.h"
#include "config/regular_file.h"

namespace {

// Section and key names are matched without the blanks around them, as the
// file's own lines are read: a name that reads back differently than it was
// written would make a write look done that no read finds.
std::string TrimmedName(std::string_view name) {
  const auto first = name.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = name.find_last_not_of(" \t\r\n");
  return std::string(name.substr(first, last - first + 1));
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// A value read from the file loses one pair of matching quotes around it,
// so a path with blanks may be written in quotes by hand.
std::string WithoutSurroundingQuotes(std::string_view value) {
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The text a value is written as, so that it reads back as it was: one that
// would lose its quotes or its outer blanks on reading gets a pair of quotes.
std::string StoredForm(std::string_view value) {
  const bool quoted = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
  const bool outerBlank = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  if (!quoted && !outerBlank) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

// The INI model of a settings text. The model is built from NUL-terminated
// text, so a NUL byte would hide the rest of the file from readers and drop
// it on the next write; NUL bytes have no place in a text file and are left
// out instead.
class ProfileText {
 public:
  ProfileText() : ini_(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/true, /*a_bMultiLine=*/false) {
    ini_.SetSpaces(false);
  }

  // `alsoAvoid` holds the names and value the caller is about to use, which
  // the end marker must not meet either.
  // Replaces what the model held.
  bool Load(std::string content, std::string_view alsoAvoid = {}) {
    ini_.Reset();
    content.erase(std::remove(content.begin(), content.end(), '\0'), content.end());
    // The UTF-8 mark is kept aside so that the first line is seen as a line.
    byteOrderMark_ = content.starts_with(kByteOrderMark);
    if (byteOrderMark_) content.erase(0, kByteOrderMark.size());
    DropOpenSectionLines(content);
    endMarker_ = UnusedMarker(content, alsoAvoid);
    // The library keeps a comment only with the section or key after it; a
    // section at the very end gives the file's closing comments one.
    content += "\n[";
    content += endMarker_;
    content += "]\n";
    return ini_.LoadData(content) >= 0;
  }

  // Duplicated keys: the first one counts, as in the platform's profile API.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const {
    const char* value = ini_.GetValue(TrimmedName(section).c_str(), TrimmedName(key).c_str());
    if (value == nullptr) return std::nullopt;
    return WithoutSurroundingQuotes(value);
  }

  // Makes sure the end marker occurs nowhere in `text` (names and a value
  // about to be set), choosing another one when it does.
  bool Avoid(std::string_view text) {
    if (text.find(endMarker_) == std::string_view::npos) return true;
    std::string content;
    return Save(content) && Load(std::move(content), text);
  }

  bool Set(std::string_view section, std::string_view key, std::string_view value) {
    return ini_.SetValue(TrimmedName(section).c_str(), TrimmedName(key).c_str(),
                         std::string(value).c_str(), nullptr, /*a_bForceReplace=*/true) >= 0;
  }

  bool Save(std::string& out) const {
    out.clear();
    if (ini_.Save(out) < 0) return false;
    // The marker goes, with the blank lines the library put before it. It
    // occurs nowhere else, so the line found is the marker's own.
    const std::string markerLine = "[" + endMarker_ + "]\n";
    if (auto at = out.find(markerLine); at != std::string::npos) {
      const auto end = at + markerLine.size();
      while (at >= 2 && out[at - 1] == '\n' && out[at - 2] == '\n') --at;
      if (at == 1 && out[0] == '\n') at = 0;
      out.erase(at, end - at);
    }
    out.erase(0, out.find_first_not_of('\n'));
    while (out.ends_with("\n\n")) out.pop_back();
    if (byteOrderMark_) out.insert(0, kByteOrderMark);
    return true;
  }

 private:
  // A line that opens a section name but never closes it is no section; the
  // library would take the next section line into the name and hide that
  // section. Such lines are dropped (the library drops them on writing too).
  static void DropOpenSectionLines(std::string& content) {
    std::string kept;
    kept.reserve(content.size());
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t end = content.find_first_of("\r\n", start);
      if (end == std::string::npos) end = content.size();
      const std::string_view line(content.data() + start, end - start);
      const auto first = line.find_first_not_of(" \t");
      const bool openSection = first != std::string_view::npos && line[first] == '[' &&
                               line.find(']') == std::string_view::npos;
      if (!openSection) kept.append(line);
      if (end < content.size()) kept.push_back(content[end]);
      start = end + 1;
    }
    content = std::move(kept);
  }

  // The name of a section no real file holds: control bytes and a number,
  // chosen so that it occurs nowhere in `content` or `alsoAvoid` (a section
  // of the same name would be merged with it, a value holding it would be
  // taken for it). It has no letters, so letter case cannot make another
  // name match it.
  static std::string UnusedMarker(std::string_view content, std::string_view alsoAvoid) {
    for (unsigned n = 0;; ++n) {
      std::string marker = "\x01\x02" + std::to_string(n) + "\x03";
      if (content.find(marker) == std::string_view::npos &&
          alsoAvoid.find(marker) == std::string_view::npos) {
        return marker;
      }
    }
  }

  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

  CSimpleIniA ini_;
  std::string endMarker_;
  bool byteOrderMark_ = false;
};

bool HasAny(std::string_view text, std::string_view characters) {
  return text.find_first_of(characters) != std::string_view::npos;
}

// Names and values that the file's line syntax can hold: a line break would
// start a new line (and could forge other settings), "]" ends a section name,
// "=" ends a key.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  using namespace std::string_view_literals;
  const auto lineBreaks = "\r\n\0"sv;
  if (HasAny(section, lineBreaks) || HasAny(section, "]")) return false;
  if (HasAny(key, lineBreaks) || HasAny(key, "=")) return false;
  const std::string sectionName = TrimmedName(section);
  const std::string keyName = TrimmedName(key);
  if (sectionName.empty() || keyName.empty()) return false;
  // A key line must not read as a section or comment line.
  if (HasAny(keyName.substr(0, 1), "[;#")) return false;
  return !HasAny(value, lineBreaks);
}

constexpr auto kLockPatience = std::chrono::seconds(5);

}  // namespace

ReadOutcome ProfileFiles::Read(const std::string& path, std::string& content) const {
  return ReadRegularFile(path, content);
}

bool ProfileFiles::Replace(const std::string& path, std::string_view content) const {
  return ReplaceFileAtomically(path, content);
}

const ProfileFiles& DiskProfileFiles() {
  static const ProfileFiles files;
  return files;
}

struct Profile::State {
  State(std::string path, const ProfileFiles& with, bool forEditing)
      : file(std::move(path)), files(with), editing(forEditing) {}

  // Reads the file on first use. A file opened for editing is read where
  // the write will go, under the lock; when it may not be written there it
  // is still read as named, for looking up.
  void Open() {
    if (opened) return;
    opened = true;
    if (editing) target = ResolveWriteTarget(file);
    // Another program writing the same file waits its turn, so neither drops
    // the other's values. Should the lock not come in time, the write goes
    // ahead as it would alone.
    if (target) lock.emplace(*target, kLockPatience);
    std::string content;
    const ReadOutcome outcome = files.Read(target ? *target : file, content);
    // A file that exists but can't be read is left alone: writing it would
    // drop everything else it holds.
    if (outcome == ReadOutcome::kUnreadable) return;
    loaded = text.Load(std::move(content));
    writable = loaded && target.has_value();
  }

  std::string file;
  const ProfileFiles& files;
  bool editing;
  bool opened = false;
  bool loaded = false;
  bool writable = false;
  bool changed = false;
  std::optional<std::string> target;  // where a write goes
  std::optional<FileLock> lock;
  ProfileText text;
};

Profile::Profile(std::unique_ptr<State> state) : state_(std::move(state)) {}
Profile::Profile(Profile&&) noexcept = default;
Profile& Profile::operator=(Profile&&) noexcept = default;
Profile::~Profile() = default;

Profile Profile::Read(const std::string& file, const ProfileFiles& files) {
  Profile profile(std::make_unique<State>(file, files, false));
  profile.state_->Open();
  return profile;
}

Profile Profile::Edit(const std::string& file, const ProfileFiles& files) {
  return Profile(std::make_unique<State>(file, files, true));
}

std::optional<std::string> Profile::Find(std::string_view section, std::string_view key) const {
  state_->Open();
  if (!state_->loaded) return std::nullopt;
  return state_->text.Find(section, key);
}

std::string Profile::GetString(std::string_view section, std::string_view key,
                               std::string_view fallback, std::size_t bufferSize) const {
  if (bufferSize == 0) return {};
  std::string value = Find(section, key).value_or(std::string(fallback));
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

int Profile::GetInt(std::string_view section, std::string_view key, int fallback) const {
  const auto value = Find(section, key);
  return value ? ProfileIntFromText(*value) : fallback;
}

bool Profile::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!Writable(section, key, value)) return false;
  state_->Open();
  if (!state_->writable) return false;
  const std::string stored = StoredForm(value);
  if (!state_->text.Avoid(std::string(section) + '\n' + std::string(key) + '\n' + stored) ||
      !state_->text.Set(section, key, stored)) {
    return false;
  }
  state_->changed = true;
  return true;
}

bool Profile::Save() {
  if (!state_->changed) return true;
  std::string out;
  return state_->text.Save(out) && state_->files.Replace(*state_->target, out);
}

std::string ProfileGetString(const std::string& file, std::string_view section,
                             std::string_view key, std::string_view fallback,
                             std::size_t bufferSize) {
  return Profile::Read(file).GetString(section, key, fallback, bufferSize);
}

int ProfileIntFromText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // 32-bit wrap-around, so an address above 0x7FFFFFFF written as an
  // unsigned number keeps its bits.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10U + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (negative) value = 0U - value;
  return static_cast<int>(value);
}

int ProfileGetInt(const std::string& file, std::string_view section, std::string_view key,
                  int fallback) {
  return Profile::Read(file).GetInt(section, key, fallback);
}

bool ProfileWriteString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  Profile profile = Profile::Edit(file);
  return profile.Set(section, key, value) && profile.Save();
}

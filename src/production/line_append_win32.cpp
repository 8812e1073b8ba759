/*
 * Appends a line to a file that several programs share. Under the file's lock it finds where the
 * last whole line ends, cuts away what follows, writes the new line there and flushes it to the
 * disk. When writing or flushing fails, the file is cut back to that same point. An empty line
 * takes the same way up to the first cut and stops there, which makes it a check.
 */
#include "production/line_append.h"

#include <windows.h>

#include "config/file_lock.h"
#include "platform/wide_text.h"

namespace {

// Appends are short; a station waits this long for another's.
constexpr auto kLockPatience = std::chrono::seconds(10);
constexpr DWORD kTailChunk = 4096;

std::string ReasonFor(DWORD error) {
  switch (error) {
    // The file itself is created when missing, so these errors point to its folder.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
      return "its folder does not exist";
    case ERROR_ACCESS_DENIED:
      return "this user may not write it";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "the disk is full";
    case ERROR_WRITE_PROTECT:
      return "its disk is write-protected";
    default:
      return "system error " + std::to_string(error);
  }
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  // A copy would close the same handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (Valid()) CloseHandle(handle_);
  }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A short read counts as failed, because the caller searches the whole chunk and must not meet
// bytes that were never filled in.
bool ReadAt(HANDLE file, std::int64_t offset, char* buffer, DWORD size) {
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         ReadFile(file, buffer, size, &got, nullptr) && got == size;
}

// Where the file's last whole line ends (see the POSIX side); -1 when the
// file can not be read.
std::int64_t EndOfWholeLines(HANDLE file, std::int64_t size) {
  char chunk[kTailChunk];
  std::int64_t end = size;
  while (end > 0) {
    // Goes backwards, so a long log costs one chunk when its last line break is near the end. With
    // 10000 bytes the chunks start at 5904, 1808 and 0.
    const std::int64_t start = end > kTailChunk ? end - kTailChunk : 0;
    const auto length = static_cast<DWORD>(end - start);
    if (!ReadAt(file, start, chunk, length)) return -1;
    for (DWORD i = length; i > 0; --i) {
      // The offset just past the break: one at index 9 of the chunk from 5904 gives 5914.
      if (chunk[i - 1] == '\n') return start + i;
    }
    end = start;
  }
  // Either the file is empty or it holds no line break, and then all of it is one unfinished line.
  return 0;
}

bool CutAt(HANDLE file, std::int64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = size;
  // SetEndOfFile cuts at the file pointer, so the pointer has to be moved first.
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

}  // namespace

std::string AppendWholeLine(const std::string& path, std::string_view line) {
  // Declared before the file, so it is released only after the handle is closed.
  const FileLock lock(path, kLockPatience);
  // Opened before the lock's result is looked at, so that a missing folder or a denied access is
  // reported as such and not as a busy lock.
  const Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return ReasonFor(GetLastError());
  if (!lock.Held()) return "another program held its lock for too long";
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) return "it is not a regular file";
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size)) return ReasonFor(GetLastError());
  const std::int64_t whole = EndOfWholeLines(file.Get(), size.QuadPart);
  if (whole < 0) return "it can not be read back";
  // Positioned at the end of the whole lines: the next write goes there.
  if (!CutAt(file.Get(), whole)) return ReasonFor(GetLastError());
  if (line.empty()) return "";
  DWORD written = 0;
  if (!WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size() || !FlushFileBuffers(file.Get())) {
    // Fetched before the cut, whose own calls can replace the last error.
    std::string reason = ReasonFor(GetLastError());
    CutAt(file.Get(), whole);
    return reason;
  }
  return "";
}

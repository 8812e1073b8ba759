#include "config/atomic_file.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <thread>

#include "platform/wide_text.h"

namespace {

// A reader (another pelwick, a virus scanner, an editor) may hold the target
// open for a moment without sharing its deletion; the rename is tried again
// for this long.
constexpr int kRenameAttempts = 50;
constexpr std::chrono::milliseconds kRenamePause{20};

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const BOOL ok = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE handle_;
};

// The file a write must replace: the target of a symbolic link, so that
// replacing it keeps the link.
std::wstring ResolveTarget(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  const Handle file(CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return path;
  std::wstring final(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(file.Get(), final.data(),
                                            static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  if (n == 0 || n >= final.size()) return path;
  final.resize(n);
  return final;
}

// Whether an existing file refuses to be written (read-only, or its access
// list says so). Another program holding it open does not count. The
// read-only mark is looked at by itself: wine run as root lets such a file
// be opened for writing.
bool ExistingFileRefusesWrites(const std::wstring& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return true;
  }
  const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

bool WriteAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk =
        content.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0) return false;
    content.remove_prefix(written);
  }
  return true;
}

// Temporary files are named TARGET.tmp-PID-N after the process writing them.
std::wstring TemporaryPrefix(const std::wstring& target) {
  return target + L".tmp-";
}

bool ProcessRuns(DWORD pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}

// Removes the temporary files of writes of `target` whose process is gone
// (killed before its rename); a running writer's file stays.
void RemoveAbandonedTemporaries(const std::wstring& target) {
  const std::wstring prefix = TemporaryPrefix(target);
  const std::size_t folderEnd = target.find_last_of(L"\\/");
  const std::wstring folder =
      folderEnd == std::wstring::npos ? std::wstring() : target.substr(0, folderEnd + 1);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::size_t nameStart = prefix.size() - folder.size();
  do {
    const std::wstring name = found.cFileName;
    if (name.size() <= nameStart) continue;
    const DWORD pid = static_cast<DWORD>(std::wcstoul(name.c_str() + nameStart, nullptr, 10));
    if (pid != GetCurrentProcessId() && !ProcessRuns(pid)) DeleteFileW((folder + name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// A fresh file beside `target`; INVALID_HANDLE_VALUE on failure.
HANDLE CreateTemporaryBeside(const std::wstring& target, std::wstring& tempPath) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = TemporaryPrefix(target) + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(counter++);
    const HANDLE file = CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

bool RenameOver(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        attempt + 1 == kRenameAttempts) {
      return false;
    }
    std::this_thread::sleep_for(kRenamePause);
  }
}

}  // namespace

std::optional<std::string> ResolveWriteTarget(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return std::nullopt;
  return Utf8Text(ResolveTarget(wide));
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return false;
  const std::wstring target = ResolveTarget(wide);
  // A file that may not be written stays as it is: replacing it through its
  // folder would get round its permissions.
  if (ExistingFileRefusesWrites(target)) return false;

  RemoveAbandonedTemporaries(target);
  std::wstring tempPath;
  Handle temp(CreateTemporaryBeside(target, tempPath));
  if (!temp.Valid()) return false;
  bool ok = WriteAll(temp.Get(), content);
  ok = ok && FlushFileBuffers(temp.Get()) != 0;
  ok = temp.Close() && ok;
  ok = ok && RenameOver(tempPath, target);
  if (!ok) {
    DeleteFileW(tempPath.c_str());
    return false;
  }
  return true;
}

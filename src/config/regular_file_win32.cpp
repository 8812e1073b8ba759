#include "config/regular_file.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace {

// A handle to the regular file at `path`; `missing` tells why there is none
// when it does not exist. Directories fail to open without backup
// semantics; devices and pipes are refused by their type.
HANDLE OpenRegularFile(const std::string& path, bool& missing) {
  missing = false;
  const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

ReadOutcome ReadRegularFile(const std::string& path, std::string& content) {
  content.clear();
  bool missing = false;
  const HANDLE file = OpenRegularFile(path, missing);
  if (file == INVALID_HANDLE_VALUE)
    return missing ? ReadOutcome::kMissing : ReadOutcome::kUnreadable;
  char buffer[65536];
  ReadOutcome outcome = ReadOutcome::kRead;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      outcome = ReadOutcome::kUnreadable;
      break;
    }
    if (n == 0) break;
    content.append(buffer, n);
  }
  CloseHandle(file);
  return outcome;
}

bool CanReadRegularFile(const std::string& path) {
  bool missing = false;
  const HANDLE file = OpenRegularFile(path, missing);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

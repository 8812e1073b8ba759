#include "config/program_folders.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <atomic>
#include <cstdlib>

#include "platform/wide_text.h"

namespace {

std::wstring WithSeparator(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

std::wstring RoamingAppData() {
  if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData != nullptr && *appData != L'\0') {
    return appData;
  }
  PWSTR known = nullptr;
  std::wstring folder;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known) == S_OK) folder = known;
  CoTaskMemFree(known);
  return folder;
}

}  // namespace

std::string ProgramDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return ".\\";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return ".\\";
  return Utf8Text(path.substr(0, separator + 1));
}

std::string UserSettingsFolder() {
  return Utf8Text(WithSeparator(RoamingAppData())) + "pelwick\\";
}

std::string ContainingFolder(const std::string& path) {
  const auto end = path.find_last_not_of("\\/");
  if (end == std::string::npos) return path.substr(0, 1);
  const auto separator = path.find_last_of("\\/", end);
  return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

// The folder's permissions are those of its access list, which only an
// attempt shows: a file created there and deleted again at once.
bool FolderWritable(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  const std::wstring probe = WidePath(folder) + L"pelwick-" +
                             std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(counter++) + L".tmp";
  const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

void MakeFoldersFor(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const auto last = wide.find_last_of(L"\\/");
  if (last == std::wstring::npos) return;
  // Prefixes that are a drive or a share fail to be created and are there
  // already; only the folders below them matter.
  for (std::size_t pos = 1; pos <= last; ++pos) {
    if (pos != last && wide[pos] != L'\\' && wide[pos] != L'/') continue;
    CreateDirectoryW(wide.substr(0, pos).c_str(), nullptr);
  }
}

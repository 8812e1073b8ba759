#include "config/file_lock.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <thread>

#include "platform/wide_text.h"

// The lock is a side file beside the locked one, held open without sharing:
// locking the file itself would keep the atomic replace from renaming over
// it, and a byte-range lock would make its readers fail. The side file goes
// when its last holder closes it.
FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience) {
  const std::wstring sideFile = WidePath(path + ".lock");
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const HANDLE file =
        CreateFileW(sideFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
      if (fd_ < 0) CloseHandle(file);
      return;
    }
    // Held by another: a sharing violation, or a side file that its last
    // holder is deleting. Any other failure (a folder that may not be
    // written) will not pass by waiting.
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION ||
                      (error == ERROR_ACCESS_DENIED &&
                       GetFileAttributesW(sideFile.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (!held || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) _close(fd_);
}

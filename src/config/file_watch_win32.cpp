#include <windows.h>

#include <array>
#include <filesystem>

#include "config/file_watch.h"
#include "platform/wide_text.h"
#include "serial/stop_request.h"

// The folder's change notification wakes the wait when something in the
// folder changes; the file's size and time of last write tell whether it was
// the file. The notification can miss a change on a network drive, so the
// file is also looked at every 250 ms, and so is its folder: one that is
// gone (removed or renamed) ends the watch. The notification holds the
// folder open, and a removal may wait for the last handle to close before
// the folder goes: after each quiet 250 ms the notification is opened
// afresh, so a removed folder is let go and seen gone at the next look.

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(250);
constexpr DWORD kFolderChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

// What tells one version of the file from the next; all zero while the
// file is missing.
struct Signature {
  ULONGLONG size = 0;
  ULONGLONG written = 0;
  bool operator==(const Signature&) const = default;
};

Signature SignatureOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
  return {
      (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow,
      (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime};
}

// Whether `folder` is a folder that can be looked into: false once it is
// removed or renamed, and while its removal waits for its handles to close.
bool FolderIsThere(const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder's change notification; INVALID_HANDLE_VALUE when the system
// gives none, and the 250 ms look works alone.
HANDLE NotifyChanges(const std::wstring& folder) {
  return FindFirstChangeNotificationW(folder.c_str(), FALSE, kFolderChanges);
}

void CloseNotification(HANDLE& change) {
  if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
  change = INVALID_HANDLE_VALUE;
}

}  // namespace

struct FileWatch::Impl {
  const StopRequest& stop;
  std::wstring path;
  std::wstring folder;
  HANDLE change = INVALID_HANDLE_VALUE;
  Signature last;
  std::string error;
  // The folder went away: its removal takes the file with it, and that
  // change is told first; every wait after it fails.
  bool gone = false;
};

FileWatch::FileWatch(const std::string& path, const StopRequest& stop)
    : impl_(std::make_unique<Impl>(
          Impl{stop, WidePath(path), {}, INVALID_HANDLE_VALUE, {}, {}, false})) {
  const std::filesystem::path file(impl_->path);
  impl_->folder = file.has_parent_path() ? file.parent_path().wstring() : L".";
  if (impl_->path.empty() || !FolderIsThere(impl_->folder)) {
    impl_->error = "can not watch the folder of " + path + ": it does not exist";
    return;
  }
  impl_->change = NotifyChanges(impl_->folder);
  impl_->last = SignatureOf(impl_->path);
}

FileWatch::~FileWatch() {
  CloseNotification(impl_->change);
}

bool FileWatch::Ok() const {
  return impl_->error.empty();
}

const std::string& FileWatch::Error() const {
  return impl_->error;
}

FileWatchEvent FileWatch::Wait(std::optional<std::chrono::milliseconds> limit) {
  if (!Ok() || impl_->gone) return FileWatchEvent::kFailed;
  // Without a limit the deadline is never looked at.
  const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  for (;;) {
    if (impl_->stop.Requested()) return FileWatchEvent::kStopped;
    const Signature now = SignatureOf(impl_->path);
    if (!(now == impl_->last)) {
      impl_->last = now;
      return FileWatchEvent::kChanged;
    }
    if (!FolderIsThere(impl_->folder)) {
      impl_->gone = true;
      return FileWatchEvent::kFailed;
    }
    auto slice = kPollInterval;
    if (limit) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return FileWatchEvent::kQuiet;
      slice = std::min(slice, left);
    }
    std::array<HANDLE, 2> handles{};
    DWORD count = 0;
    if (impl_->change != INVALID_HANDLE_VALUE) handles[count++] = impl_->change;
    if (impl_->stop.WaitObject() != StopRequest::kNoWaitObject) {
      handles[count++] = reinterpret_cast<HANDLE>(impl_->stop.WaitObject());
    }
    const DWORD waited = count == 0 ? (Sleep(static_cast<DWORD>(slice.count())), WAIT_TIMEOUT)
                                    : WaitForMultipleObjects(count, handles.data(), FALSE,
                                                             static_cast<DWORD>(slice.count()));
    if (waited == WAIT_FAILED) return FileWatchEvent::kFailed;
    if (waited == WAIT_TIMEOUT) {
      // Opened after the folder is let go, before the file and the folder
      // are looked at again: no change falls between the two.
      CloseNotification(impl_->change);
      impl_->change = NotifyChanges(impl_->folder);
    } else if (waited == WAIT_OBJECT_0 && impl_->change != INVALID_HANDLE_VALUE &&
               !FindNextChangeNotification(impl_->change)) {
      CloseNotification(impl_->change);
    }
  }
}

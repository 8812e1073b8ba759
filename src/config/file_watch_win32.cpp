#include <windows.h>

#include <array>
#include <filesystem>

#include "config/file_watch.h"
#include "platform/wide_text.h"
#include "serial/stop_request.h"

// The folder's change notification wakes the wait when something in the
// folder changes; the file's size and time of last write tell whether it was
// the file. The notification can miss a change on a network drive, so the
// file is also looked at every 250 ms.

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

}  // namespace

struct FileWatch::Impl {
  const StopRequest& stop;
  std::wstring path;
  HANDLE change = INVALID_HANDLE_VALUE;
  Signature last;
  std::string error;
};

FileWatch::FileWatch(const std::string& path, const StopRequest& stop)
    : impl_(std::make_unique<Impl>(Impl{stop, WidePath(path), INVALID_HANDLE_VALUE, {}, {}})) {
  const std::filesystem::path file(impl_->path);
  const std::wstring folder = file.has_parent_path() ? file.parent_path().wstring() : L".";
  if (impl_->path.empty() || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    impl_->error = "can not watch the folder of " + path + ": it does not exist";
    return;
  }
  impl_->change = FindFirstChangeNotificationW(folder.c_str(), FALSE, kFolderChanges);
  impl_->last = SignatureOf(impl_->path);
}

FileWatch::~FileWatch() {
  if (impl_->change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(impl_->change);
}

bool FileWatch::Ok() const {
  return impl_->error.empty();
}

const std::string& FileWatch::Error() const {
  return impl_->error;
}

FileWatchEvent FileWatch::Wait(std::optional<std::chrono::milliseconds> limit) {
  if (!Ok()) return FileWatchEvent::kFailed;
  const std::optional<Clock::time_point> deadline =
      limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  for (;;) {
    if (impl_->stop.Requested()) return FileWatchEvent::kStopped;
    const Signature now = SignatureOf(impl_->path);
    if (!(now == impl_->last)) {
      impl_->last = now;
      return FileWatchEvent::kChanged;
    }
    auto slice = kPollInterval;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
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
    if (waited == WAIT_OBJECT_0 && impl_->change != INVALID_HANDLE_VALUE) {
      FindNextChangeNotification(impl_->change);
    }
  }
}

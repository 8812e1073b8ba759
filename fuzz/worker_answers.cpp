// The download worker against a board that answers anything: the bytes are
// the board's ID string reads and packet answers (see BoardScript), the
// first byte picks the job's options. The run must always end with a known
// end code, and everything the worker wrote must be probe bytes and
// well-formed packets.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/serial_thread.h"
#include "support/scripted_port.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr auto kRunLimit = std::chrono::seconds(20);
const std::set<int> kEndCodes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Two pages of a small program, in the TOLM3107's window.
constexpr const char* kImage =
    ":10000000000102030405060708090A0B0C0D0E0F78\n"
    ":1002000010111213141516171819A1A2A3A4A5A64C\n"
    ":00000001FF\n";

class ScratchHex {
 public:
  ScratchHex() {
    dir_ = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/pelwick-fuzz-worker-XXXXXX"
                                           : "/tmp/pelwick-fuzz-worker-XXXXXX";
    Check(::mkdtemp(dir_.data()) != nullptr);
    std::ofstream(Path(), std::ios::binary) << kImage;
  }
  ~ScratchHex() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Path() const { return dir_ + "/image.hex"; }

 private:
  std::string dir_;
};

// Records the end code; the rest of what the worker shows is not checked.
class EndWindow : public LoaderWindow {
 public:
  void AddStatusLine(const std::string& /*text*/) override {}
  void SetProgressRange(int /*upper*/) override {}
  void SetProgressPos(int /*pos*/) override {}
  void ShowMessage(const std::string& /*text*/) override { Check(false); }
  void ReportUnattended(const std::string& /*text*/) override {}
  void EndDialog(int code) override {
    std::lock_guard lock(mutex_);
    if (!code_) code_ = code;
    ended_.notify_all();
  }
  std::optional<int> WaitForEnd() {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, kRunLimit, [this] { return code_.has_value(); });
    return code_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<int> code_;
};

const char* YesNo(bool yes) {
  return yes ? "Yes" : "No";
}

DownloadSettings SettingsFor(std::uint8_t options, const std::string& hexPath) {
  DownloadSettings settings;
  settings.PartDbPath = PELWICK_SOURCE_DIR "/data/kvtchip.ini";
  settings.File = hexPath;
  settings.Port = "scripted";
  settings.Baud = "115200";
  settings.Part = "TOLM3107";
  settings.MassErase = YesNo((options & 0x01) != 0);
  settings.Program = YesNo((options & 0x02) == 0);
  settings.Verify = YesNo((options & 0x04) != 0);
  settings.Autorun = YesNo((options & 0x08) != 0);
  settings.Address = (options & 0x10) != 0 ? 0x80000 : 0;
  return settings;
}

// Probe bytes and framed packets, nothing else.
void CheckWritten(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] == kProbeByte) {
      ++at;
      continue;
    }
    Check(at + 3 <= bytes.size() && bytes[at] == 0x07 && bytes[at + 1] == 0x0E);
    const std::size_t length = bytes[at + 2];
    Check(length >= 5 && at + 4 + length <= bytes.size());
    std::uint8_t sum = 0;
    for (std::size_t i = at + 2; i < at + 4 + length; ++i)
      sum = static_cast<std::uint8_t>(sum + bytes[i]);
    Check(sum == 0);
    const char command = static_cast<char>(bytes[at + 3]);
    Check(command == 'E' || command == 'W' || command == 'V' || command == 'R');
    at += 4 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  static const ScratchHex hex;
  BoardScript::Instance().Load(std::span(bytes + 1, size - 1));

  LoaderFlags flags;
  EndWindow window;
  SettingsStore store(SettingsFor(bytes[0], hex.Path()));
  {
    SerialThread worker(flags, window, store);
    flags.m_nAutoMode = kAutoModeUnattended;
    flags.RequestSession();
    worker.Resume();
    const auto code = window.WaitForEnd();
    Check(code.has_value() && kEndCodes.count(*code) == 1);
    flags.WaitForWindDown(kRunLimit);
  }
  CheckWritten(BoardScript::Instance().Written());
  return 0;
}

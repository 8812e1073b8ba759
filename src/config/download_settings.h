#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The process-wide settings record. Text fields hold the settings as stored;
// Yes/No fields hold "Yes" or "No".
struct DownloadSettings {
  std::string File;
  std::string ProgramDir;    // ends with "/"
  std::string SettingsPath;  // the INI file the settings live in
  std::string PartDbPath;    // ProgramDir + "kvtchip.ini"
  std::string Port = "COM1";
  std::string Baud = "9600";
  std::string MassErase = "No";
  std::string Program = "Yes";
  std::string Verify = "No";
  std::string Autorun = "No";
  std::string Protect = "No";
  std::string Pack = "No";         // "Yes": adjacent records go in writes of up to 250 bytes
  std::int32_t Retries = 0;        // resends of a packet left unanswered (0 to kMaxRetries)
  std::string OnlyChanged = "No";  // check pages first; erase and write only those that differ
  std::string Part = "TOLM3107";
  std::string Key0 = "A7F";
  std::uint64_t Mask = 0;
  std::int32_t PropertyPage = 0;
  std::int32_t Address = 0;
};

// Holds the record shared by the window thread (which changes it) and the
// worker (which reads it). Readers take a consistent copy, so no reader ever
// sees a text half replaced.
class SettingsStore {
 public:
  SettingsStore() = default;
  explicit SettingsStore(DownloadSettings initial) : settings_(std::move(initial)) {}

  DownloadSettings Snapshot() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  void Update(const std::function<void(DownloadSettings&)>& change) {
    std::lock_guard lock(mutex_);
    change(settings_);
  }

 private:
  mutable std::mutex mutex_;
  DownloadSettings settings_;
};

#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The process-wide settings record. Text fields hold the settings as stored;
// Yes/No fields hold "Yes" or "No". What each field is, its key and its
// default are in SettingRows() (config/settings_table.h).
struct DownloadSettings {
  // Every field at its default, File empty: its default lies in ProgramDir.
  DownloadSettings();

  std::string File;
  std::string RecentFiles;   // the window's file box list (config/recent_files.h)
  std::string ProgramDir;    // ends with "/"
  std::string SettingsPath;  // the INI file the settings live in
  std::string PartDbPath;    // FindPartDatabase (config/data_folders.h)
  std::string Port;
  std::string Baud;
  std::string MassErase;
  std::string Program;
  std::string Verify;
  std::string Autorun;
  std::string Protect;
  std::string Pack;
  std::int32_t Retries{};
  std::string OnlyChanged;
  std::string Watch;  // the window: a rebuilt file starts a job
  std::string Part;
  std::string Key0;
  std::uint64_t Mask{};
  std::int32_t PropertyPage{};
  std::int32_t Address{};
  std::string LoadAddress;  // where a raw binary goes; "" for none
  // Production records: the job log, and where each board's serial number
  // goes, from which counter file, in which format. "" for none.
  std::string LogFile;
  std::string SerialAddress;
  std::string SerialCounter;
  std::string SerialFormat;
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

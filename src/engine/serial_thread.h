#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "config/download_settings.h"
#include "engine/loader_flags.h"
#include "engine/loader_window.h"
#include "image/hex_image.h"
#include "image/hex_record.h"
#include "serial/serial_port.h"

// The download worker: owns the serial line while a session or a Run step
// runs, and drives the window only through LoaderWindow.
class SerialThread {
 public:
  SerialThread(LoaderFlags& flags, LoaderWindow& window, SettingsStore& settings);
  ~SerialThread();  // stops the loop and joins it
  SerialThread(const SerialThread&) = delete;
  SerialThread& operator=(const SerialThread&) = delete;

  // The first call starts the loop; later calls only wake it.
  void Resume();

 private:
  void Run();

  LoaderFlags& flags_;
  LoaderWindow& window_;
  SettingsStore& settings_;
  CSerialPort port_;
  HexRecordReader reader_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

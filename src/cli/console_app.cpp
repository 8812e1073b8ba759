#include "cli/console_app.h"

#include <atomic>
#include <chrono>
#include <iostream>

#include "cli/console_window.h"
#include "cli/terminal.h"
#include "config/settings_file.h"
#include "engine/job_messages.h"
#include "engine/probe_time_limit.h"
#include "engine/serial_thread.h"

namespace {

// After the end code the worker still finishes its job (the last lines, the
// port closed); it needs at most a few packet time-outs for that.
constexpr std::chrono::seconds kWindDownLimit{10};

}  // namespace

int RunConsoleApp(const StartupResult& startup) {
  DownloadSettings settings;
  settings.ProgramDir = startup.programDir;
  settings.SettingsPath = startup.settingsPath;
  settings.PartDbPath = startup.partDbPath;
  LoadSettings(settings, startup.options);

  SettingsStore store(settings);
  LoaderFlags flags;
  flags.SetFilePath(settings.File);
  ConsoleWindow window(std::cout, std::cerr, StandardErrorIsTerminal());
  window.AddStatusLine(ConnectLine(settings.Port, settings.Baud));
  window.AddStatusLine("    Click Start.");

  SerialThread worker(flags, window, store);
  worker.SetProbeTimeLimit(UnattendedProbeTimeLimit(std::cerr));
  flags.m_nAutoMode = 1;
  flags.m_bFlashRequest = 0;
  flags.m_bStarted = 1;
  flags.m_bActive = 1;
  flags.m_bProbe = 1;
  worker.Resume();

  const int code = window.WaitForEnd();
  const std::atomic<bool> never{false};
  flags.WaitFor(
      [&] {
        return flags.m_bActive.load() == 0 && flags.m_bRunRequest.load() == 0 &&
               flags.m_nAutoMode.load() != 3;
      },
      never, kWindDownLimit);
  return code;
}

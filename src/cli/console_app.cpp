#include "cli/console_app.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "cli/console_window.h"
#include "config/settings_file.h"
#include "engine/job_messages.h"
#include "engine/serial_thread.h"

namespace {

// How long a script waits for a board that never sends its ID string.
constexpr std::chrono::seconds kDefaultProbeTimeLimit{60};
// After the end code the worker still finishes its job (the last lines, the
// port closed); it needs at most a few packet time-outs for that.
constexpr std::chrono::seconds kWindDownLimit{10};

std::chrono::milliseconds ProbeTimeLimit() {
  const char* text = std::getenv("PELWICK_PROBE_TIMEOUT");
  if (text == nullptr || *text == '\0') {
    return kDefaultProbeTimeLimit;
  }
  char* end = nullptr;
  const unsigned long seconds = std::strtoul(text, &end, 10);
  if (*end != '\0' || text[0] == '-') {
    std::cerr << "PELWICK_PROBE_TIMEOUT is not a number of seconds: waiting "
              << kDefaultProbeTimeLimit.count() << " s for the board.\n";
    return kDefaultProbeTimeLimit;
  }
  return std::chrono::seconds(seconds);
}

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
  ConsoleWindow window(std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
  window.AddStatusLine(ConnectLine(settings.Port, settings.Baud));
  window.AddStatusLine("    Click Start.");

  SerialThread worker(flags, window, store);
  worker.SetProbeTimeLimit(ProbeTimeLimit());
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

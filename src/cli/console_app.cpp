#include "cli/console_app.h"

#include <iostream>

#include "cli/console_window.h"
#include "cli/interrupt.h"
#include "cli/terminal.h"
#include "config/settings_file.h"
#include "engine/job_messages.h"
#include "engine/probe_time_limit.h"
#include "engine/serial_thread.h"

int RunConsoleApp(const StartupResult& startup) {
  const DownloadSettings& settings = startup.settings;
  SettingsStore store(settings);
  LoaderFlags flags;
  ConsoleWindow window(std::cout, std::cerr, StandardErrorIsTerminal());
  for (const std::string& line : OpeningLines(settings.Port, settings.Baud)) {
    window.AddStatusLine(line);
  }

  SerialThread worker(flags, window, store);
  worker.SetProbeTimeLimit(UnattendedProbeTimeLimit(std::cerr));
  flags.m_nAutoMode = kAutoModeUnattended;
  flags.RequestSession();
  // After the session's start, which clears the stop request; a signal
  // before this point ends the program before it touched the port.
  const InterruptStop interrupt(flags.stop);
  worker.Resume();

  const int code = window.WaitForEnd();
  flags.WaitForWindDown(kWindDownLimit);
  return code;
}

/*
 * Chooses between two command-line forms: flag-form arguments go straight to RunFlagForm, the rest
 * through StartUp, whose result must pass two checks before RunConsoleApp gets it.
 */
#include <iostream>
#include <span>

#include "cli/console_app.h"
#include "cli/flag_app.h"
#include "cli/flag_docs.h"
#include "cli/flag_parser.h"
#include "config/app_startup.h"

int main(int argc, char* argv[]) {
  const std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  if (IsFlagForm(args)) return RunFlagForm(args);

  // The settings-file form, shared with the window.
  const StartupResult startup = StartUp(ProgramDirectory(), JoinCommandLine(argc, argv), std::cerr);
  // Tested before the part database, so when both are wrong only the usage error is reported.
  if (!startup.usageError.empty()) {
    std::cerr << "pelwick-cli: " << startup.usageError << '\n' << kHelpHint << '\n';
    return kExitUsage;
  }
  if (!startup.partDbFound) {
    std::cerr << PartDbMissingStartupText(startup.settings.PartDbPath) << '\n';
    return 2;
  }
  // An end code of -1 becomes the exit status 255.
  return RunConsoleApp(startup) & 0xFF;
}

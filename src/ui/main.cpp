/*
 * Handles the command line, then runs in the console or opens the window. The informational
 * options, usage errors and display check come before QApplication, which aborts the process when
 * it finds no display. Without one, an unattended run goes to RunConsoleApp and an interactive run
 * ends with status 2.
 */
#include <QApplication>
#include <iostream>

#include "cli/console_app.h"
#include "cli/flag_docs.h"
#include "cli/flag_table.h"
#include "cli/info_options.h"
#include "config/app_startup.h"
#include "ui/display_check.h"
#include "ui/loader_dlg.h"
#include "ui/message_box.h"

namespace {
constexpr const char* kNoDisplayText =
    "pelwick: no display to open the window on (DISPLAY and WAYLAND_DISPLAY name none that "
    "answers); use pelwick-cli to flash from a terminal.";
constexpr int kNoDisplayExit = 2;

}  // namespace

int main(int argc, char* argv[]) {
  if (PrintInfoOption(argc, argv, WindowHelpText().c_str())) return 0;
  const StartupResult startup = StartUp(ProgramDirectory(), JoinCommandLine(argc, argv), std::cerr);
  if (!startup.usageError.empty()) {
    std::cerr << "pelwick: " << startup.usageError << '\n';
    return kExitUsage;
  }
  if (startup.unattended) {
    // Nobody may be there to dismiss a box, so a missing part database ends an unattended run
    // here.
    if (!startup.partDbFound) {
      std::cerr << PartDbMissingStartupText(startup.settings.PartDbPath) << '\n';
      return 2;
    }
    if (!WindowSystemAvailable()) return RunConsoleApp(startup);
  } else if (!WindowSystemAvailable()) {
    // Qt would abort with a hint that does not help here.
    std::cerr << kNoDisplayText << '\n';
    return kNoDisplayExit;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pelwick"));
  QApplication::setDesktopFileName(QStringLiteral("pelwick"));
  // The box needs the QApplication above; once it is dismissed, the window still opens.
  if (!startup.partDbFound)
    ShowWarning(nullptr, PartDbMissingStartupText(startup.settings.PartDbPath));

  CLoaderDlg window(startup);
  // The end code is the exit status; -1 (Exit) becomes 255.
  return window.exec();
}

#include <QApplication>
#include <iostream>

#include "cli/console_app.h"
#include "cli/info_options.h"
#include "config/app_startup.h"
#include "ui/display_check.h"
#include "ui/loader_dlg.h"
#include "ui/message_box.h"

namespace {
constexpr const char* kUsage =
    R"(Usage: pelwick [SETTINGS[.ini]] [af=FILE] [aa=y] [OPTION=VALUE ...]
Opens the pelwick window, which flashes an Intel HEX file into a board whose
boot loader listens on a serial port. The settings file and the options are
those of pelwick-cli (pelwick-cli --help lists them); with aa=y the window
starts the job at once and the exit status tells how it went. Without a
display, aa=y runs the job in the terminal instead. F1 in the window opens
the help pages.
)";

constexpr const char* kNoDisplayText =
    "pelwick: no display to open the window on (DISPLAY and WAYLAND_DISPLAY name none that "
    "answers); use pelwick-cli to flash from a terminal.";
constexpr int kNoDisplayExit = 2;

}  // namespace

int main(int argc, char* argv[]) {
  if (PrintInfoOption(argc, argv, kUsage)) return 0;
  const StartupResult startup = StartUp(ProgramDirectory(), JoinCommandLine(argc, argv), std::cerr);
  if (startup.unattended) {
    if (!startup.partDbFound) {
      std::cerr << PartDbMissingStartupText(startup.partDbPath) << '\n';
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
  if (!startup.partDbFound) ShowWarning(nullptr, PartDbMissingStartupText(startup.partDbPath));

  CLoaderDlg window(startup);
  // The end code is the exit status; -1 (Exit) becomes 255.
  return window.exec();
}

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "cli/console_app.h"
#include "config/app_startup.h"
#include "ui/loader_dlg.h"
#include "ui/message_box.h"

namespace {
// Whether Qt can open a window here: a display, or a platform named
// explicitly (such as offscreen).
bool WindowSystemAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}
}  // namespace

int main(int argc, char* argv[]) {
  const StartupResult startup = StartUp(ProgramDirectory(), JoinCommandLine(argc, argv), std::cerr);
  if (startup.unattended) {
    if (!startup.partDbFound) return 2;
    if (!WindowSystemAvailable()) return RunConsoleApp(startup);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pelwick"));
  QApplication::setDesktopFileName(QStringLiteral("pelwick"));
  if (!startup.partDbFound) ShowWarning(nullptr, PartDbMissingStartupText(startup.partDbPath));

  CLoaderDlg window(startup);
  // The end code is the exit status; -1 (Exit) becomes 255.
  return window.exec();
}

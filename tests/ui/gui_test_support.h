#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QList>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "config/app_startup.h"
#include "support/board.h"
#include "ui/control_ids.h"
#include "ui/loader_dlg.h"

inline const std::string kBinDir = PELWICK_BIN_DIR "/";

// The simulated board's link and packet log lines (each "<cmd> <address>
// ...") as the window's tests use them.
QString BoardLink(const Board& board);
QStringList BoardLogLines(const Board& board);

// A folder laid out as /dev and /sys/class/tty with two USB adapters
// (ttyUSB0 with its USB data and a /dev/serial/by-id link, ttyACM0
// without), a UART ttyS0 and an empty UART slot ttyS1. Returns its path.
QString MakeSerialDeviceTree(const QString& dir);

// Start-up as the program does it, with the settings file `settingsPath`
// and the options `options` (blank separated), beside the built programs.
StartupResult MakeStartup(const QString& settingsPath, const QString& options = {});

// The texts of the window's status list.
QStringList StatusLines(const CLoaderDlg& window);
QPushButton* Button(const QWidget& window, int id);

// Runs `action` on the next dialog of type T that becomes the active modal
// window (within 20 s); if the action leaves it open, it is rejected, so a
// failing check can never leave a test hanging in a modal loop.
template <typename T>
void OnNextModal(std::function<void(T&)> action) {
  auto* timer = new QTimer;
  auto deadline = std::make_shared<QDeadlineTimer>(20000);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, action] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(*dialog);
      if (dialog->isVisible()) dialog->reject();
    } else if (deadline->hasExpired()) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// Types `path` into a file dialog's name box as a user does, once the box
// has the focus; false if it never gets it. (QFileDialog::selectFile leaves
// the box as it is once the box has the focus, which the dialog gives it
// when its window becomes active: before or after the test's first look,
// depending on the machine's load.)
bool TypeFileName(QFileDialog& dialog, const QString& path);

// Waits for the status line `text` (bounded). A message box that nothing
// answers (a job that failed where the test expected none) would hold the
// wait in its own event loop for good: it is closed after some seconds, and
// the wait fails with its text as a warning.
bool WaitForStatusLine(const CLoaderDlg& window, const QString& text, int timeoutMs = 60000);

// Drags `urls` onto the window and drops them there; whether the window
// took the drag.
bool Drop(CLoaderDlg& window, const QList<QUrl>& urls);

// Reads [section] key from an INI file ("<missing>" when absent).
std::string IniValue(const QString& file, const char* section, const char* key);

/*
 * Does the shared work of the window tests: it builds start-up results and a fake device tree,
 * reads what a window shows, and plays the user's typing and dragging. Widgets are found as
 * children by object name, mostly through ControlName, so a helper works on a window without
 * knowing its layout. The waiting helpers keep the event loop running, so they belong on the GUI
 * thread with a QApplication alive.
 */
#include "gui_test_support.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <optional>
#include <sstream>

#include "config/profile.h"

QString BoardLink(const Board& board) {
  return QString::fromStdString(board.Link());
}

QStringList BoardLogLines(const Board& board) {
  QStringList lines;
  for (const std::string& line : board.LogLines()) lines << QString::fromStdString(line);
  return lines;
}

namespace {
// Makes the parent folders first, so callers can list files in any order. A file that cannot be
// opened is skipped silently and shows only as missing from the tree.
void WriteFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text);
}
}  // namespace

QString MakeSerialDeviceTree(const QString& dir) {
  QString root = dir + "/devices";
  for (const char* node : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "tty0"}) {
    WriteFile(root + "/dev/" + node, {});
  }
  const QString usb = root + "/sys/class/tty/ttyUSB0/device/";
  WriteFile(usb + "idVendor", "0403\n");
  WriteFile(usb + "idProduct", "6001\n");
  WriteFile(usb + "manufacturer", "FTDI\n");
  WriteFile(usb + "product", "FT232R USB UART\n");
  WriteFile(usb + "serial", "A50285BI\n");
  QDir().mkpath(root + "/sys/class/tty/ttyS0/device");
  WriteFile(root + "/sys/class/tty/ttyS0/type", "4\n");
  WriteFile(root + "/sys/class/tty/ttyS1/type", "0\n");
  QDir().mkpath(root + "/dev/serial/by-id");
  // The target is relative to the link's own folder: from dev/serial/by-id, two levels up is dev,
  // so it reaches dev/ttyUSB0 wherever `dir` lies.
  QFile::link("../../ttyUSB0",
              root + "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  return root;
}

StartupResult MakeStartup(const QString& settingsPath, const QString& options) {
  std::ostringstream err;
  QString commandLine = settingsPath;
  if (!options.isEmpty()) commandLine += ' ' + options;
  return StartUp(kBinDir, commandLine.toStdString(), err);
}

QStringList StatusLines(const CLoaderDlg& window) {
  QStringList lines;
  const auto* list = window.findChild<QListWidget*>(ControlName(IDC_STATUS_LIST));
  for (int i = 0; list && i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

QPushButton* Button(const QWidget& window, int id) {
  return window.findChild<QPushButton*>(ControlName(id));
}

bool TypeFileName(QFileDialog& dialog, const QString& path) {
  auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
  if (name == nullptr) return false;
  name->setFocus();
  if (!QTest::qWaitFor([name] { return name->hasFocus(); })) return false;
  // With the old text selected, the first key typed replaces it instead of adding to it.
  name->selectAll();
  QTest::keyClicks(name, path);
  return true;
}

bool WaitForStatusLine(const CLoaderDlg& window, const QString& text, int timeoutMs) {
  // Longer than an OnNextModal action takes on a loaded machine.
  constexpr int kUnansweredMs = 10000;
  QPointer<QMessageBox> box;
  QElapsedTimer open;
  std::optional<QString> unanswered;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A different box restarts the clock, so several boxes answered in turn never add up to the
    // limit. The QPointer turns null when its box is destroyed, so a new box at the same address
    // still counts as different.
    if (modal != box) {
      box = modal;
      open.start();
    } else if (box && open.hasExpired(kUnansweredMs)) {
      // The text is copied before the box closes, as it may not outlive that. Setting it also ends
      // the wait below.
      unanswered = box->text();
      box->reject();
    }
  });
  guard.start(100);
  const bool shown =
      QTest::qWaitFor([&] { return unanswered || StatusLines(window).contains(text); }, timeoutMs);
  // Checked first: an unanswered box fails the wait even if the line has appeared too.
  if (unanswered) {
    qWarning("A message box nobody answered: %s", qPrintable(*unanswered));
    return false;
  }
  return shown;
}

std::string IniValue(const QString& file, const char* section, const char* key) {
  return ProfileGetString(file.toStdString(), section, key, "<missing>", 1024);
}

bool Drop(CLoaderDlg& window, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = window.rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent returns after the window has handled the event, so `data` on the stack outlives both
  // events.
  QApplication::sendEvent(&window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  return drop.isAccepted();
}

// Saves screenshots of the window before, during and after a job against
// the simulated board (one that succeeds, one stopped, one the board
// fails, one that writes only the pages a new build changed), of every page
// of the configuration sheet and of the About box, each with the window manager's frame around it.
// Run by scripts/screenshots.sh under Xvfb with a window manager.
//
//   ui_screenshots OUTPUT_DIR WORK_DIR [SUFFIX]
//
// SUFFIX goes after each name ("@2x" for the pictures of a scaled run).

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "config/profile.h"
#include "gui_test_support.h"
#include "support/hex_text.h"
#include "ui/about_dlg.h"
#include "ui/sheet_config.h"

namespace {
QString suffix;

// The window manager's frame around the X window `window`: the ancestor
// just below the root window (xwininfo of x11-utils tells the parents).
WId FrameWindow(WId window) {
  const QRegularExpression parentLine(
      QStringLiteral("Parent window id: (0x[0-9a-f]+)( \\(the root)?"));
  for (int depth = 0; depth < 8; ++depth) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(window)});
    if (!xwininfo.waitForFinished(5000)) break;
    const auto parent = parentLine.match(QString::fromLocal8Bit(xwininfo.readAllStandardOutput()));
    if (!parent.hasMatch() || !parent.captured(2).isEmpty()) break;
    window = parent.captured(1).toULongLong(nullptr, 16);
  }
  return window;
}

// What the screen shows of the widget's window, frame and title bar
// included.
bool Save(QWidget& widget, const QString& dir, const char* name) {
  QTest::qWait(600);  // let the window manager frame it and everything paint
  const QString path = dir + "/" + name + suffix + ".png";
  const QPixmap shot = widget.screen()->grabWindow(FrameWindow(widget.window()->winId()));
  const bool saved = !shot.isNull() && shot.save(path);
  std::fprintf(stderr, "%s %s\n", saved ? "saved" : "FAILED to save", qPrintable(path));
  return saved;
}

// A build of `pages` pages of 16-byte records from address 0; the bytes of
// the pages in `changed` differ from those of the build without them.
bool WriteBuild(const QString& path, int pages, std::initializer_list<int> changed = {}) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  for (int address = 0; address < pages * 512; address += 16) {
    const bool flip = std::find(changed.begin(), changed.end(), address / 512) != changed.end();
    std::vector<std::uint8_t> data(16);
    for (int i = 0; i < 16; ++i) {
      data[i] = static_cast<std::uint8_t>((address / 16 * 7 + i * 13) ^ (flip ? 0xFF : 0));
    }
    file.write(Record(static_cast<std::uint16_t>(address), data).c_str());
  }
  file.write(":00000001FF\n");
  return true;
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: ui_screenshots OUTPUT_DIR WORK_DIR [SUFFIX]\n");
    return 2;
  }
  if (argc == 4) suffix = QString::fromLocal8Bit(argv[3]);
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString work = QString::fromLocal8Bit(argv[2]);
  Board board;
  if (!board.Started()) {
    std::fprintf(stderr, "pelwick-devsim did not start\n");
    return 1;
  }
  // The file is named from the work folder, so that the pictures show a
  // file name and not the folder of this machine's build.
  if (!QFile::copy(QString::fromStdString(kBinDir) + "sample.hex", work + "/sample.hex") ||
      !QDir::setCurrent(work)) {
    std::fprintf(stderr, "cannot put sample.hex into %s\n", qPrintable(work));
    return 1;
  }
  const QString job = "af=sample.hex cp=" + BoardLink(board) +
                      " cb=115200 ap=TOLM3107 fe=n fp=y fv=y fh=n rr=n rf=1";
  bool ok = true;
  {
    CLoaderDlg window(MakeStartup(work + "/pelwick.ini", job));
    window.show();
    ok &= QTest::qWaitForWindowExposed(&window);
    ok &= Save(window, out, "main-window");
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    ok &= WaitForStatusLine(window, "Flashing Complete.");
    ok &= QTest::qWaitFor([&] { return Button(window, IDC_START)->isEnabled(); }, 10000);
    ok &= Save(window, out, "main-window-after-job");

    CAboutDlg about(&window);
    about.show();
    ok &= QTest::qWaitForWindowExposed(&about);
    ok &= Save(about, out, "about");
  }
  {
    // A board on a slow line: the window in the middle of the write pass,
    // then stopped there.
    Board slow({"--baud", "2400"});
    ok &= slow.Started();
    CLoaderDlg window(MakeStartup(work + "/pelwick.ini",
                                  "af=sample.hex cp=" + BoardLink(slow) +
                                      " cb=2400 ap=TOLM3107 fe=n fp=y fv=y fh=n rr=n rf=1"));
    window.show();
    ok &= QTest::qWaitForWindowExposed(&window);
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    auto* bar = window.findChild<QProgressBar*>(ControlName(IDC_PROGRESS));
    ok &= QTest::qWaitFor(
        [&] { return bar->text().startsWith("Writing") && bar->value() * 3 > bar->maximum(); },
        60000);
    ok &= Save(window, out, "main-window-writing");
    QTest::mouseClick(Button(window, IDC_STOP), Qt::LeftButton);
    ok &= QTest::qWaitFor([&] { return Button(window, IDC_START)->isEnabled(); }, 10000);
    ok &= Save(window, out, "main-window-after-stop");
  }
  {
    // A board that refuses the third write packet: the message box, then the
    // window once it is answered.
    Board refusing({"--refuse", "W:3"});
    ok &= refusing.Started();
    CLoaderDlg window(MakeStartup(work + "/pelwick.ini",
                                  "af=sample.hex cp=" + BoardLink(refusing) +
                                      " cb=115200 ap=TOLM3107 fe=n fp=y fv=y fh=n rr=n rf=1"));
    window.show();
    ok &= QTest::qWaitForWindowExposed(&window);
    OnNextModal<QMessageBox>([&](QMessageBox& box) {
      ok &= Save(box, out, "failure-message");
      box.accept();
    });
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    auto* bar = window.findChild<QProgressBar*>(ControlName(IDC_PROGRESS));
    ok &= QTest::qWaitFor(
        [&] {
          return bar->text().startsWith("Failed") && Button(window, IDC_START)->isVisible() &&
                 Button(window, IDC_START)->isEnabled();
        },
        30000);
    ok &= Save(window, out, "main-window-after-failure");
  }
  {
    // The edit-build-flash loop: the board holds the first build; the next
    // one differs in three pages, and only those are written.
    Board loop;
    ok &= loop.Started();
    ok &= WriteBuild(work + "/app.hex", 96) && WriteBuild(work + "/app2.hex", 96, {5, 40, 41});
    const QString ini = work + "/changed.ini";
    ProfileWriteString(ini.toStdString(), "Flash", "OnlyChanged", "Yes");
    const QString options =
        " cp=" + BoardLink(loop) + " cb=115200 ap=TOLM3107 fe=n fp=y fv=y fh=n rr=n rf=1";
    {
      CLoaderDlg first(MakeStartup(ini, "af=app.hex" + options));
      first.show();
      ok &= QTest::qWaitForWindowExposed(&first);
      QTest::mouseClick(Button(first, IDC_START), Qt::LeftButton);
      ok &= WaitForStatusLine(first, "Flashing Complete.");
      ok &= QTest::qWaitFor([&] { return Button(first, IDC_START)->isEnabled(); }, 10000);
    }
    CLoaderDlg window(MakeStartup(ini, "af=app2.hex" + options));
    window.show();
    ok &= QTest::qWaitForWindowExposed(&window);
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    ok &= WaitForStatusLine(window, "Flashing Complete.");
    ok &= QTest::qWaitFor([&] { return Button(window, IDC_START)->isEnabled(); }, 10000);
    ok &= Save(window, out, "main-window-only-changed");
  }
  {
    // The Protection page shows only with Protect "Yes". The port is one a
    // USB adapter gets, not the simulated board's temporary link.
    CLoaderDlg window(
        MakeStartup(work + "/pelwick.ini", "fh=y fm=0x0000000180000007 cp=/dev/ttyUSB0 rf=1"));
    window.show();
    ok &= QTest::qWaitForWindowExposed(&window);
    OnNextModal<CSheetConfig>([&](CSheetConfig& sheet) {
      auto* tabs = sheet.findChild<QTabWidget*>("pages");
      const char* names[] = {"page-parts", "page-comms", "page-commands", "page-protection"};
      for (int page = 0; page < tabs->count() && page < 4; ++page) {
        tabs->setCurrentIndex(page);
        ok &= Save(sheet, out, names[page]);
      }
      sheet.reject();
    });
    QTest::mouseClick(Button(window, IDC_CONFIGURE), Qt::LeftButton);
  }
  return ok ? 0 : 1;
}

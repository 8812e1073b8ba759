// Saves screenshots of the window before and after a job against the
// simulated board, of every page of the configuration sheet and of the
// About box. Run by scripts/screenshots.sh under Xvfb.
//
//   ui_screenshots OUTPUT_DIR WORK_DIR

#include <QTabWidget>
#include <cstdio>

#include "gui_test_support.h"
#include "ui/about_dlg.h"
#include "ui/sheet_config.h"

namespace {
bool Save(QWidget& widget, const QString& dir, const char* name) {
  QTest::qWait(300);  // let the window system paint the widget once
  const QString path = dir + "/" + name + ".png";
  const bool saved = widget.grab().save(path);
  std::fprintf(stderr, "%s %s\n", saved ? "saved" : "FAILED to save", qPrintable(path));
  return saved;
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: ui_screenshots OUTPUT_DIR WORK_DIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString work = QString::fromLocal8Bit(argv[2]);
  DevSim board(work);
  if (!board.Started()) {
    std::fprintf(stderr, "pelwick-devsim did not start\n");
    return 1;
  }
  const QString job = "af=" + QString::fromStdString(kBinDir) + "sample.hex cp=" + board.Link() +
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
    // The Protection page shows only with Protect "Yes".
    CLoaderDlg window(MakeStartup(work + "/pelwick.ini", "fh=y fm=0x0000000180000007 rf=1"));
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

// F1 starts the configured browser with one argument, Url + page name,
// directly and never through a shell.

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTabWidget>

#include "config/profile.h"
#include "gui_test_support.h"
#include "ui/sheet_config.h"

namespace {
// A browser stand-in that writes its argument count and arguments, one a
// line, into `out`.
void WriteRecorder(const QString& path, const QString& out) {
  QFile script(path);
  QVERIFY(script.open(QIODevice::WriteOnly));
  // The script writes beside `out` and then renames. Recorded waits only for `out` to exist, so it
  // must never find a half-written list there.
  script.write(("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n")
                   .toUtf8());
  // Flushes the text and ends write access before the script is run; Linux refuses to execute a
  // file that is still open for writing.
  script.close();
  QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
}

QStringList Recorded(const QString& out) {
  if (!QTest::qWaitFor([&] { return QFile::exists(out); }, 10000)) return {};
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  // Each line ends in a newline, so "1\npage\n" splits into "1", "page" and an empty string, which
  // is not an argument.
  if (lines.last().isEmpty()) lines.removeLast();
  return lines;
}
}  // namespace

// The tests share one scratch folder, and each writes its [Help] entries before it makes the
// window that is to use them.
class HelpTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString Ini() const { return dir_.filePath("test.ini"); }
  QString Out() const { return dir_.filePath("argv.txt"); }

 private slots:
  // Qt Test runs this before each test and each data row. A record left by the last one would
  // satisfy Recorded at once, and its [Help] entries would still apply.
  void init() {
    QFile::remove(Ini());
    QFile::remove(Out());
  }

  void mainWindowF1_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("folder with blanks") << dir_.filePath("help pages/en");
    QTest::newRow("trailing separator") << dir_.filePath("help/");
    // Blanks, semicolons, command substitutions and quotes must all arrive as part of the one
    // argument. The checks at the end of the test look for files made by either touch.
    QTest::newRow("shell characters") << dir_.filePath("x;touch pwned;$(touch pwned2)'\" `id`");
  }
  void mainWindowF1() {
    QFETCH(QString, url);
    // The blank shows that the Browser entry is taken whole as the program's path, not split into
    // program and arguments.
    const QString browser = dir_.filePath("browser with blank");
    WriteRecorder(browser, Out());
    ProfileWriteString(Ini().toStdString(), "Help", "Browser", browser.toStdString());
    ProfileWriteString(Ini().toStdString(), "Help", "Url", url.toStdString());
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // F1 reaches the window from the control that has the focus.
    for (int id : {IDC_EXIT, IDC_STATUS_LIST}) {
      // Removed for each control, or the second pass would read the first pass's record.
      QFile::remove(Out());
      auto* control = window.findChild<QWidget*>(ControlName(id));
      control->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), control);
      QTest::keyClick(control, Qt::Key_F1);
      // The page name is joined with a slash even if Url ends in one: "help/" is expected to give
      // "help//TL_P.html".
      QCOMPARE(Recorded(Out()), QStringList({"1", url + "/TL_P.html"}));
    }
    QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
    QVERIFY(!QFile::exists(QDir::current().filePath("pwned2")));
    QVERIFY(!QFile::exists(dir_.filePath("pwned")));
  }

  void everyPageOpensTheConfigurationPage() {
    const QString browser = dir_.filePath("recorder");
    WriteRecorder(browser, Out());
    ProfileWriteString(Ini().toStdString(), "Help", "Browser", browser.toStdString());
    ProfileWriteString(Ini().toStdString(), "Help", "Url", "/srv/help");
    CLoaderDlg window(MakeStartup(Ini(), "fh=y"));
    window.show();
    QList<QStringList> seen;
    // Set up before the click that opens the sheet, because this action runs from a timer inside
    // the sheet's own event loop.
    OnNextModal<CSheetConfig>([&](CSheetConfig& sheet) {
      auto* tabs = sheet.findChild<QTabWidget*>("pages");
      for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        QFile::remove(Out());
        QWidget* target = QApplication::focusWidget();
        // The focus may be outside the page, on the tab bar for example. F1 then goes to the page
        // itself, so that each round tests the page now shown.
        if (!target || !tabs->currentWidget()->isAncestorOf(target)) target = tabs->currentWidget();
        QTest::keyClick(target, Qt::Key_F1);
        seen << Recorded(Out());
      }
      sheet.reject();
    });
    // The compare below relies on this click returning only after the sheet has closed, when
    // `seen` is complete.
    QTest::mouseClick(Button(window, IDC_CONFIGURE), Qt::LeftButton);
    const QStringList expected{"1", "/srv/help/TLC_B.html"};
    // Fixes the number of pages at four as well. A page whose F1 starts nothing leaves an empty
    // list in its place after Recorded's wait.
    QCOMPARE(seen, QList<QStringList>({expected, expected, expected, expected}));
  }

  void defaultsAreXdgOpenAndTheHelpFolder() {
    // No [Help] section: "xdg-open" found on the PATH, the help folder beside
    // the program.
    const QString bin = dir_.filePath("bin");
    QDir().mkpath(bin);
    WriteRecorder(bin + "/xdg-open", Out());
    const QByteArray path = qgetenv("PATH");
    // The scratch folder goes first, so the recorder wins over an installed xdg-open. The rest of
    // the PATH stays, because the script itself needs mv.
    qputenv("PATH", bin.toUtf8() + ":" + path);
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QTest::keyClick(&window, Qt::Key_F1);
    const QStringList recorded = Recorded(Out());
    // Restored before the checks: a failing QCOMPARE returns from the test at once and would leave
    // the changed PATH to later tests.
    qputenv("PATH", path);
    QCOMPARE(recorded, QStringList({"1", QString::fromStdString(kBinDir) + "help/TL_P.html"}));
    QVERIFY(QFile::exists(recorded.value(1)));  // the page is where the build put it
  }

  // A browser that cannot be started is said in a message box over the
  // window F1 was pressed in, with the browser, the reason and the way out.
  void aMissingBrowserIsToldInAMessageBox_data() {
    QTest::addColumn<bool>("inSheet");
    QTest::newRow("main window") << false;
    QTest::newRow("configuration sheet") << true;
  }
  void aMissingBrowserIsToldInAMessageBox() {
    QFETCH(bool, inSheet);
    const QString browser = dir_.filePath("no-such");
    ProfileWriteString(Ini().toStdString(), "Help", "Browser", browser.toStdString());
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QString message;
    QWidget* parent = nullptr;
    // Only notes the text and the parent while the box exists; OnNextModal then closes it. In the
    // sheet case this timer runs beside the sheet's and passes over the sheet, which is not a
    // QMessageBox.
    OnNextModal<QMessageBox>([&](QMessageBox& box) {
      message = box.text();
      parent = box.parentWidget();
    });
    if (inSheet) {
      OnNextModal<CSheetConfig>([&](CSheetConfig& sheet) {
        QTest::keyClick(sheet.findChild<QTabWidget*>("pages")->currentWidget(), Qt::Key_F1);
        // Processes events until the box's action has filled `message`, so `parent` is set before
        // it is compared.
        QTRY_VERIFY(!message.isEmpty());
        QCOMPARE(parent, &sheet);
      });
      QTest::mouseClick(Button(window, IDC_CONFIGURE), Qt::LeftButton);
    } else {
      QTest::keyClick(&window, Qt::Key_F1);
      QTRY_VERIFY(!message.isEmpty());
      QCOMPARE(parent, &window);
    }
    QVERIFY2(
        message.contains("\"" + browser + "\" could not be started (No such file or directory)"),
        qPrintable(message));
    QVERIFY2(message.contains("[Help] section of " + Ini()), qPrintable(message));
    QVERIFY(window.isVisible());
    // A failure reported in the status list as well would make it longer than these two lines.
    QCOMPARE(StatusLines(window).size(), 2);
  }
};

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  HelpTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "help_test.moc"

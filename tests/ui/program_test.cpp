// The pelwick program itself: its exit status, the unattended window, and
// the console fallback without a display.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "config/program_version.h"
#include "gui_test_support.h"

namespace {
// Starts the built program as a child process and judges it from outside, by exit status and
// captured output. Each test chooses an environment (no display variables, or Qt's offscreen
// platform), passes it to Run with the arguments, and compares the Outcome. Tests that need
// hardware hold a Board for the length of the run and pass its link as the port. The settings file
// in the shared temporary folder is removed before each test, so a run does not inherit choices
// from an earlier one.
struct Outcome {
  int status = -1000;
  QString out;
  QString err;
};

// Runs a pelwick binary with `args`; never waits more than 90 s.
Outcome Run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  Outcome outcome;
  // On this return status is still -1000, which no real exit code equals, so a program that did
  // not start or was killed after the timeout fails the status check and cannot pass for an
  // ordinary failure.
  if (!process.waitForStarted(5000)) return outcome;
  if (!process.waitForFinished(90000)) {
    process.kill();
    process.waitForFinished(5000);
    return outcome;
  }
  // A crash gets -999, because exitCode() means something only after a normal exit.
  outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -999;
  outcome.out = QString::fromUtf8(process.readAllStandardOutput());
  outcome.err = QString::fromUtf8(process.readAllStandardError());
  return outcome;
}

// Drops QT_QPA_PLATFORM as well as the two display variables; a platform inherited from the
// caller, such as offscreen, would let the window open and the fallback go untested.
QProcessEnvironment WithoutDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  return env;
}

QProcessEnvironment Offscreen() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

const QString kPelwick = QString::fromStdString(kBinDir + "pelwick");
const QString kSample = QString::fromStdString(kBinDir + "sample.hex");
}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString Ini() const { return dir_.filePath("run.ini"); }

 private slots:
  void init() { QFile::remove(Ini()); }

  void versionAndHelp() {
    const Outcome version = Run(kPelwick, {"--version"}, WithoutDisplay());
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, QStringLiteral("pelwick Version %1\n").arg(kProgramVersion));
    const Outcome help = Run(kPelwick, {"--help"}, WithoutDisplay());
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith("Usage: pelwick "));
  }

  // A display named but not there (an ssh session whose X forwarding is
  // gone) counts as none: the run must not abort in the window system.
  void unattendedWithoutADisplayRunsInTheTerminal_data() {
    QTest::addColumn<QString>("display");
    QTest::newRow("no display") << QString();
    QTest::newRow("local display nobody serves") << QStringLiteral(":97");
    QTest::newRow("remote display nobody serves") << QStringLiteral("127.0.0.1:97");
    QTest::newRow("wayland socket that is not there") << QStringLiteral("wayland:no-such-socket");
  }
  void unattendedWithoutADisplayRunsInTheTerminal() {
    QFETCH(QString, display);
    QProcessEnvironment env = WithoutDisplay();
    if (display.startsWith("wayland:")) {
      // The prefix "wayland:" has eight characters, so "wayland:no-such-socket" leaves
      // "no-such-socket". That name is looked up in XDG_RUNTIME_DIR, which points at the test's
      // own folder so that a real session's socket is not found.
      env.insert("WAYLAND_DISPLAY", display.mid(8));
      env.insert("XDG_RUNTIME_DIR", dir_.path());
    } else if (!display.isEmpty()) {
      env.insert("DISPLAY", display);
    }
    Board board;
    QVERIFY(board.Started());
    const Outcome run = Run(kPelwick,
                            {Ini(), "af=" + kSample, "cp=" + BoardLink(board), "cb=115200",
                             "ap=TOLM3107", "aa=y", "fe=n", "fp=y", "fv=y", "rr=n"},
                            env);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("Flashing Complete.\n"), qPrintable(run.out));
  }

  // Without aa=y there is nothing to fall back to: one line that says
  // what is missing and what to use instead, and status 2, not an abort.
  void interactiveWithoutADisplaySaysSoAndEndsWithTwo_data() {
    QTest::addColumn<QString>("display");
    QTest::newRow("no display") << QString();
    QTest::newRow("local display nobody serves") << QStringLiteral(":97");
  }
  void interactiveWithoutADisplaySaysSoAndEndsWithTwo() {
    QFETCH(QString, display);
    QProcessEnvironment env = WithoutDisplay();
    if (!display.isEmpty()) env.insert("DISPLAY", display);
    const Outcome run = Run(kPelwick, {Ini(), "af=" + kSample}, env);
    QCOMPARE(run.status, 2);
    // One newline in the whole text, together with the check that the text ends in it, proves a
    // single complete line.
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY2(run.err.endsWith('\n'), qPrintable(run.err));
    for (const char* word : {"DISPLAY", "WAYLAND_DISPLAY", "pelwick-cli"}) {
      QVERIFY2(run.err.contains(word), qPrintable(run.err));
    }
    QVERIFY(run.out.isEmpty());
  }

  void unattendedWindowEndsWithTheJobsCode_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("boardThere");
    QTest::addColumn<int>("status");
    // The rows differ in one input each: the job succeeds with 0, a part that doesn't match the
    // board gives 6, an unreadable HEX file 2 and a missing port 4.
    QTest::newRow("job done") << "TOLM3107" << kSample << true << 0;
    QTest::newRow("wrong part") << "TOLM3103" << kSample << true << 6;
    QTest::newRow("no HEX file") << "TOLM3107"
                                 << "/nonexistent/x.hex" << true << 2;
    QTest::newRow("no port") << "TOLM3107" << kSample << false << 4;
  }
  void unattendedWindowEndsWithTheJobsCode() {
    QFETCH(QString, part);
    QFETCH(QString, file);
    QFETCH(bool, boardThere);
    QFETCH(int, status);
    Board board;
    QVERIFY(board.Started());
    // The board is started even for the "no port" row; there the program is just given a path that
    // does not exist.
    const QString port = boardThere ? BoardLink(board) : dir_.filePath("no-such-port");
    const Outcome run = Run(kPelwick,
                            {Ini(), "af=" + file, "cp=" + port, "cb=115200", "ap=" + part, "aa=y",
                             "fe=n", "fp=y", "fv=n", "rr=n"},
                            Offscreen());
    QCOMPARE(run.status, status);
  }

  void unattendedWithoutPartDatabaseEndsWithTwo() {
    // A copy of the program in a folder without kvtchip.ini.
    const QString lonely = dir_.filePath("lonely");
    QVERIFY(QDir().mkpath(lonely));
    // QFile::copy refuses to overwrite, so a copy already at that path has to go first.
    QFile::remove(lonely + "/pelwick");
    QVERIFY(QFile::copy(kPelwick, lonely + "/pelwick"));
    const Outcome run = Run(lonely + "/pelwick", {Ini(), "aa=y"}, Offscreen());
    QCOMPARE(run.status, 2);
  }
};

// The test process itself needs no display; only the programs it starts deal with one.
QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"

// The main window with the real worker against the simulated board.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "config/profile.h"
#include "config/program_version.h"
#include "engine/flash_pages.h"
#include "gui_test_support.h"
#include "serial/serial_port.h"
#include "ui/about_dlg.h"
#include "ui/sheet_config.h"
#include "ui/write_rate.h"

namespace {
// Data bytes of the type-00 records of an Intel HEX file.
int HexDataBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  int total = 0;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QByteArray record = line.trimmed();
    if (record.size() >= 11 && record.startsWith(':') && record.mid(7, 2) == "00") {
      total += record.mid(1, 2).toInt(nullptr, 16);
    }
  }
  return total;
}

// Summed voluntary context switches of every thread of this process.
long VoluntarySwitches() {
  long total = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile status(tasks.filePath(task) + "/status");
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("voluntary_ctxt_switches:")) total += line.mid(24).trimmed().toLong();
    }
  }
  return total;
}

// A board that never answers: a pseudo-terminal whose other end only
// listens.
class SilentLine {
 public:
  SilentLine() {
    int terminal = -1;
    if (openpty(&master_, &terminal, nullptr, nullptr, nullptr) != 0) return;
    char name[256];
    if (ptsname_r(master_, name, sizeof name) == 0) path_ = QString::fromLatin1(name);
    ::close(terminal);
  }
  ~SilentLine() {
    if (master_ >= 0) ::close(master_);
  }
  SilentLine(const SilentLine&) = delete;
  SilentLine& operator=(const SilentLine&) = delete;

  const QString& Path() const { return path_; }
  // The bytes the host has sent.
  QByteArray Receive() const {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return {};
    char bytes[256];
    const ssize_t n = ::read(master_, bytes, sizeof bytes);
    return n > 0 ? QByteArray(bytes, static_cast<int>(n)) : QByteArray();
  }
  // No program holds the terminal open.
  bool HungUp() const {
    pollfd state{master_, 0, 0};
    return ::poll(&state, 1, 0) >= 0 && (state.revents & POLLHUP) != 0;
  }

 private:
  int master_ = -1;
  QString path_;
};

// Whether another user of the serial layer can open the port now (the
// window's worker locks the port while it holds it).
bool PortOpens(const QString& path) {
  CSerialPort port;
  const bool opened = port.Open(path.toStdString(), "115200") == 1;
  port.Close();
  return opened;
}

// An Intel HEX file of `records` 16-byte data records from address 0; the
// record numbered `altered` holds other bytes than in the file without it.
bool WriteHexFile(const QString& path, int records, int altered = -1) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  for (int r = 0; r < records; ++r) {
    const int address = r * 16;
    QByteArray record = QByteArray::fromHex(QByteArray::number(0x10000000 | (address << 8), 16));
    const int flip = r == altered ? 0x5A : 0;
    for (int i = 0; i < 16; ++i) record.append(static_cast<char>(((r * 16 + i) * 7 + 1) ^ flip));
    int sum = 0;
    for (const char byte : record) sum += static_cast<unsigned char>(byte);
    record.append(static_cast<char>(-sum));
    file.write(":" + record.toHex().toUpper() + "\n");
  }
  file.write(":00000001FF\n");
  return true;
}

struct ProgressStep {
  int value;
  int maximum;
};
}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString Ini() const { return dir_.filePath("test.ini"); }
  // The board answers at once whatever the rate; at 9600 baud each answer is
  // waited for 210 ms, so a moment in which a loaded machine runs nothing
  // (100 ms) does not make one look lost, as it can at 115200.
  QString JobOptions(const Board& board, const QString& extra) const {
    return "af=" + QString::fromStdString(kBinDir) + "sample.hex cp=" + BoardLink(board) +
           " cb=9600 ap=TOLM3107 " + extra;
  }

 private slots:
  void init() { QFile::remove(Ini()); }

  void opensWithTheStatusLinesAndButtonStates_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("runText");
    QTest::newRow("address 1") << "cp=COM3 cb=19200 rf=1"
                               << "Reset";
    QTest::newRow("address 0") << "cp=COM3 cb=19200 rf=0"
                               << "Run";
    QTest::newRow("address 16") << "cp=COM3 cb=19200 rf=16"
                                << "Run";
  }
  void opensWithTheStatusLinesAndButtonStates() {
    QFETCH(QString, options);
    QFETCH(QString, runText);
    CLoaderDlg window(MakeStartup(Ini(), options));
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("PELWICK"));
    QVERIFY(!window.windowIcon().pixmap(32).isNull());
    QCOMPARE(StatusLines(window),
             QStringList({"    Connect test board to PC COM3 at 19200 Baud.", "    Click Start."}));
    QCOMPARE(Button(window, IDC_RESET)->text(), runText);
    QVERIFY(!Button(window, IDC_RESET)->isEnabled());
    QVERIFY(!Button(window, IDC_FLASH)->isEnabled());
    QVERIFY(!Button(window, IDC_FLASH)->isVisible());
    QVERIFY(Button(window, IDC_START)->isEnabled());
    QCOMPARE(window.findChild<QLineEdit*>(ControlName(IDC_FILE_BOX))->text(),
             QString::fromStdString(kBinDir + "sample.hex"));
    QVERIFY(window.maximumSize().width() > window.minimumSize().width());
    QTRY_COMPARE(QApplication::focusWidget(), Button(window, IDC_EXIT));
    // With a file to flash, Start is the default button, not Exit.
    QVERIFY(Button(window, IDC_START)->isDefault());
    QVERIFY(!Button(window, IDC_EXIT)->isDefault());
  }

  void controlsTextsMnemonicsAndTabOrder() {
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const std::pair<int, const char*> buttons[] = {{IDC_EXIT, "&Exit"},
                                                   {IDC_BROWSE, "&Browse..."},
                                                   {IDC_START, "&Start"},
                                                   {IDC_FLASH, "&Flash"},
                                                   {IDC_CONFIGURE, "&Configure..."}};
    for (const auto& [id, text] : buttons) QCOMPARE(Button(window, id)->text(), QString(text));
    auto* group = window.findChild<QGroupBox*>();
    QVERIFY(group);
    QCOMPARE(group->title(), QStringLiteral("&Monitor Status"));
    QWidget* fileBox = window.findChild<QWidget*>(ControlName(IDC_FILE_BOX));
    QWidget* statusList = window.findChild<QWidget*>(ControlName(IDC_STATUS_LIST));
    QLabel* fileLabel = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>()) {
      if (label->buddy() == fileBox) fileLabel = label;
    }
    QVERIFY(fileLabel);
    QCOMPARE(fileLabel->text(), QStringLiteral("File to &download"));

    // The mnemonics of the label and the group reach the file box and the list.
    QTest::keyClick(&window, Qt::Key_M, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), statusList);
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), fileBox);

    // Tab walks the controls in the order of the window's template; the
    // hidden Flash button and the progress bar take no focus.
    window.StageReached(WorkerStage::RunNotOpened);
    Button(window, IDC_EXIT)->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), Button(window, IDC_EXIT));
    QStringList order{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 8; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, QStringList(
                        {"1001", "1026", "1025", "1024", "1002", "1007", "1029", "about", "1001"}));
  }

  void startFlashesTheBoardToCompletion() {
    Board board;
    QVERIFY(board.Started());
    CLoaderDlg window(MakeStartup(Ini(), JobOptions(board, "fe=n fp=y fv=y rf=0")));
    window.show();
    auto* bar = window.findChild<QProgressBar*>(ControlName(IDC_PROGRESS));
    std::vector<ProgressStep> steps;
    QStringList barTexts;
    bool buttonsLockedDuringPasses = true;
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
      steps.push_back({value, bar->maximum()});
      const QString text = bar->text().section(' ', 0, 0);
      if (!text.isEmpty() && (barTexts.isEmpty() || barTexts.last() != text)) barTexts << text;
      if (Button(window, IDC_START)->isEnabled() || Button(window, IDC_RESET)->isEnabled() ||
          Button(window, IDC_CONFIGURE)->isEnabled() || Button(window, IDC_BROWSE)->isEnabled() ||
          window.findChild<QLineEdit*>(ControlName(IDC_FILE_BOX))->isEnabled()) {
        buttonsLockedDuringPasses = false;
      }
    });

    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForStatusLine(window, "Ready @ 9600 baud n,8,1."));
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    // The worker frees the buttons one call at a time as the session ends.
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled() && Button(window, IDC_RESET)->isEnabled() &&
                Button(window, IDC_CONFIGURE)->isEnabled() &&
                Button(window, IDC_BROWSE)->isEnabled() &&
                window.findChild<QLineEdit*>(ControlName(IDC_FILE_BOX))->isEnabled());
    QVERIFY(!Button(window, IDC_FLASH)->isEnabled());
    QVERIFY(buttonsLockedDuringPasses);
    QVERIFY(window.isVisible());  // an interactive job does not end the window

    // The bar runs through the erase pass (pages), the write pass (bytes)
    // and the verify pass (pages), each to its end.
    const QStringList lines = StatusLines(window);
    const auto erasing = lines.filter(QRegularExpression("^Erasing \\d+ pages"));
    QCOMPARE(erasing.size(), 1);
    const int pages = erasing.first().section(' ', 1, 1).toInt();
    const int bytes = HexDataBytes(QString::fromStdString(kBinDir + "sample.hex"));
    QVERIFY(pages > 0);
    QVERIFY(bytes > 0);
    // Each pass: its range, and the furthest position, which is the count
    // done before the pass's last packet. Positions never go back in a pass.
    struct Pass {
      int range;
      int furthest;
    };
    std::vector<Pass> passes;
    for (const ProgressStep& step : steps) {
      QVERIFY2(step.value <= step.maximum, "position beyond the range");
      if (passes.empty() || passes.back().range != step.maximum)
        passes.push_back({step.maximum, 0});
      if (step.value == step.maximum && &step == &steps.back()) break;  // filled at the end
      QVERIFY2(step.value >= passes.back().furthest, "position went back");
      passes.back().furthest = step.value;
    }
    QCOMPARE(passes.size(), std::size_t{3});
    QCOMPARE(passes[0].range, pages);
    QCOMPARE(passes[0].furthest, pages - 1);
    QCOMPARE(passes[1].range, bytes);
    QVERIFY(passes[1].furthest < bytes && passes[1].furthest >= bytes - 250);
    QCOMPARE(passes[2].range, pages);
    QCOMPARE(passes[2].furthest, pages - 1);
    // The bar names each pass beside its percentage, and stays full once the
    // job has succeeded, in the colour of any bar.
    QCOMPARE(barTexts, QStringList({"Erasing", "Writing", "Verifying", "Done"}));
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(bar->text(), QStringLiteral("Done"));
    QCOMPARE(bar->palette().color(QPalette::Highlight),
             window.palette().color(QPalette::Highlight));
    // The line under the bar told the rate while writing; it is blank now.
    QVERIFY(window.findChild<QLabel*>("jobStatus")->text().isEmpty());

    // A line sums the job up: the file, its bytes, the time and the rate.
    const QRegularExpression summary(
        QStringLiteral("^sample\\.hex: wrote (\\d+) bytes in (\\d+\\.\\d) s \\((\\d+\\.\\d) "
                       "kbit/s\\), verified$"));
    const auto summaries = lines.filter(summary);
    QCOMPARE(summaries.size(), 1);
    const auto figures = summary.match(summaries.first());
    QCOMPARE(figures.captured(1).toInt(), bytes);
    const double seconds = figures.captured(2).toDouble();
    QVERIFY(seconds > 0.0 && seconds < 60.0);
    // The rate and the time (each rounded to a tenth) tell the same story.
    const double rate = figures.captured(3).toDouble();
    QVERIFY(rate > 0.0);
    QVERIFY(qAbs(bytes * 8 / 1000.0 / rate - seconds) < 0.06 + seconds * 0.01);

    // The board really got the pages erased and the data written.
    const QStringList log = BoardLogLines(board);
    QCOMPARE(log.filter(QRegularExpression("^E ")).size(), pages);
    QVERIFY(!log.filter(QRegularExpression("^W .* 06 ")).isEmpty());
    QVERIFY(log.filter(QRegularExpression("^[EWV] .* 15 ")).isEmpty());
  }

  // Browse and the file box are off from Start until the session ends,
  // however it ends, so the file the job reads is the one the window shows.
  void fileChoiceIsLockedForTheSession_data() {
    QTest::addColumn<QStringList>("boardOptions");
    QTest::addColumn<bool>("portOpens");
    QTest::addColumn<bool>("messageBox");
    QTest::addColumn<QString>("lastLine");  // empty: the message box ends the session
    QTest::newRow("the job succeeds") << QStringList() << true << false << "Flashing Complete.";
    QTest::newRow("the job fails")
        << QStringList({"--refuse", "W:1"}) << true << true << "Flash error.";
    QTest::newRow("the wrong part answers")
        << QStringList({"--id", "TOLM3108 Rev.  I 3"}) << true << false
        << "Select correct part from the Configure Dialog.";
    QTest::newRow("the port does not open") << QStringList() << false << true << QString();
  }
  void fileChoiceIsLockedForTheSession() {
    QFETCH(QStringList, boardOptions);
    QFETCH(bool, portOpens);
    QFETCH(bool, messageBox);
    QFETCH(QString, lastLine);
    std::vector<std::string> options;
    for (const QString& option : boardOptions) options.push_back(option.toStdString());
    Board board(options);
    QVERIFY(board.Started());
    const QString port = portOpens ? BoardLink(board) : dir_.filePath("no-such-tty");
    const QString hex = QString::fromStdString(kBinDir) + "sample.hex";
    CLoaderDlg window(MakeStartup(
        Ini(), "af=" + hex + " cp=" + port + " cb=9600 ap=TOLM3107 fe=n fp=y fv=n rf=0"));
    window.show();
    QPushButton* browse = Button(window, IDC_BROWSE);
    auto* fileBox = window.findChild<QLineEdit*>(ControlName(IDC_FILE_BOX));
    QVERIFY(browse->isEnabled() && fileBox->isEnabled());
    bool boxShown = false;
    if (messageBox) OnNextModal<QMessageBox>([&](QMessageBox&) { boxShown = true; });

    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(!browse->isEnabled());
    QVERIFY(!fileBox->isEnabled());
    if (lastLine.isEmpty()) {
      QTRY_VERIFY_WITH_TIMEOUT(boxShown, 30000);
    } else {
      QVERIFY(WaitForStatusLine(window, lastLine));
      QCOMPARE(boxShown, messageBox);
    }
    QTRY_VERIFY(browse->isEnabled() && fileBox->isEnabled());
    QCOMPARE(fileBox->text(), hex);
  }

  // A Browse tried while the job writes changes nothing: the summary names
  // the file the job wrote, which the file box and the settings still hold.
  void summaryNamesTheFileTheJobWrote() {
    // A board on a slow line: the write pass of 40 records takes 4 s.
    Board board({"--baud", "2400"});
    QVERIFY(board.Started());
    const QString jobFile = dir_.filePath("forty.hex");
    const QString otherFile = dir_.filePath("other.hex");
    QVERIFY(WriteHexFile(jobFile, 40));
    QVERIFY(WriteHexFile(otherFile, 2));
    CLoaderDlg window(MakeStartup(Ini(), "af=" + jobFile + " cp=" + BoardLink(board) +
                                             " cb=2400 ap=TOLM3107 fe=n fp=y fv=n rf=0"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(BoardLogLines(board).filter(QRegularExpression("^W ")).size() >= 2,
                             30000);

    // Were Browse to open its dialog, the other file would be chosen in it.
    bool dialogOpened = false;
    OnNextModal<QFileDialog>([&](QFileDialog& dialog) {
      dialogOpened = true;
      if (TypeFileName(dialog, otherFile)) {
        QTest::keyClick(dialog.findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
      }
    });
    QTest::mouseClick(Button(window, IDC_BROWSE), Qt::LeftButton);
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    // The summary follows; the worker frees Start after it.
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
    const QStringList summaries =
        StatusLines(window).filter(QRegularExpression(": wrote \\d+ bytes"));
    QCOMPARE(summaries.size(), 1);
    QVERIFY2(summaries.first().startsWith("forty.hex: wrote 640 bytes in "),
             qPrintable(summaries.first()));
    QVERIFY(!dialogOpened);
    QCOMPARE(QString::fromStdString(window.CurrentSettings().File), jobFile);
    QCOMPARE(window.findChild<QLineEdit*>(ControlName(IDC_FILE_BOX))->text(), jobFile);
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "pelwick", "File")), jobFile);
  }

  // With only-changed the summary counts the bytes the job wrote: those of
  // the pages that differ, not the whole file's.
  void onlyChangedSummaryCountsTheBytesWritten() {
    Board board;
    QVERIFY(board.Started());
    // Two pages of 32 records each; the changed file differs in one record
    // of the second page.
    const QString firstFile = dir_.filePath("first.hex");
    const QString changedFile = dir_.filePath("changed.hex");
    QVERIFY(WriteHexFile(firstFile, 64));
    QVERIFY(WriteHexFile(changedFile, 64, 40));
    ProfileWriteString(Ini().toStdString(), "Flash", "OnlyChanged", "Yes");
    const auto flash = [&](const QString& file) {
      CLoaderDlg window(MakeStartup(Ini(), "af=" + file + " cp=" + BoardLink(board) +
                                               " cb=9600 ap=TOLM3107 fe=n fp=y fv=y rf=0"));
      window.show();
      QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
      // The worker frees Start once the job's last line is in.
      const bool ended =
          WaitForStatusLine(window, "Flashing Complete.") &&
          QTest::qWaitFor([&] { return Button(window, IDC_START)->isEnabled(); }, 10000);
      return ended ? StatusLines(window) : StatusLines(window) << "(the session did not end)";
    };
    const QStringList first = flash(firstFile);
    QVERIFY2(!first.contains("(the session did not end)"), qPrintable(first.join('\n')));
    QVERIFY2(!first.filter(QRegularExpression("^first\\.hex: wrote 1024 bytes in .*, verified$"))
                  .isEmpty(),
             qPrintable(first.join('\n')));

    const QStringList second = flash(changedFile);
    QVERIFY2(!second.contains("(the session did not end)"), qPrintable(second.join('\n')));
    QVERIFY2(second.contains("1 of 2 pages unchanged, 1 to write."), qPrintable(second.join('\n')));
    QVERIFY2(second.contains("Downloading ... 512 bytes"), qPrintable(second.join('\n')));
    const QStringList summaries = second.filter(QRegularExpression(": wrote \\d+ bytes"));
    QCOMPARE(summaries.size(), 1);
    QVERIFY2(QRegularExpression("^changed\\.hex: wrote 512 bytes in .*, verified$")
                 .match(summaries.first())
                 .hasMatch(),
             qPrintable(summaries.first()));
  }

  void secondStartRunsTheHandshakeAgain() {
    Board board;
    QVERIFY(board.Started());
    CLoaderDlg window(MakeStartup(Ini(), JobOptions(board, "fe=n fp=y fv=n")));
    window.show();
    for (int run = 1; run <= 2; ++run) {
      QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(StatusLines(window).count("Flashing Complete."), run, 60000);
      QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
    }
    QCOMPARE(StatusLines(window).filter(QRegularExpression("^TOLM3107.* received\\.$")).size(), 2);
  }

  void runButtonSendsTheRunCommand_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("packetAddress");
    QTest::newRow("reset") << "1"
                           << "Reset"
                           << "00000001";
    QTest::newRow("run") << "0"
                         << "Run"
                         << "00000000";
  }
  void runButtonSendsTheRunCommand() {
    QFETCH(QString, address);
    QFETCH(QString, caption);
    QFETCH(QString, packetAddress);
    Board board;
    QVERIFY(board.Started());
    CLoaderDlg window(MakeStartup(Ini(), JobOptions(board, "fe=n fp=y fv=n rf=" + address)));
    window.show();
    QCOMPARE(Button(window, IDC_RESET)->text(), caption);
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    QTRY_VERIFY(Button(window, IDC_RESET)->isEnabled());

    QTest::mouseClick(Button(window, IDC_RESET), Qt::LeftButton);
    QVERIFY(!Button(window, IDC_RESET)->isEnabled());
    QVERIFY(Button(window, IDC_CONFIGURE)->isEnabled());
    QVERIFY(WaitForStatusLine(window, "Running."));
    QVERIFY(!Button(window, IDC_RESET)->isEnabled());
    QVERIFY(!StatusLines(window).contains("\"Reset\" unsupported. Performing \"Run\" instead"));
    QTRY_VERIFY(!BoardLogLines(board).filter(QRegularExpression("^R ")).isEmpty());
    QCOMPARE(BoardLogLines(board).filter(QRegularExpression("^R ")).first().section(' ', 1, 1),
             packetAddress);
  }

  void statusListKeepsTheNewestLinesInView() {
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    auto* list = window.findChild<QListWidget*>(ControlName(IDC_STATUS_LIST));
    // Lines come from another thread, as the worker adds them.
    for (int i = list->count(); i < 40; ++i) {
      std::atomic<bool> added = false;
      std::thread worker([&] {
        window.AddStatusLine("line " + std::to_string(i));
        added = true;
      });
      QTRY_VERIFY(added);
      worker.join();
      const int wanted = i > 3 ? i - 3 : i;
      QCOMPARE(list->count(), i + 1);
      // The top line is the one three above the newest, unless the list
      // can't scroll that far.
      QCOMPARE(list->verticalScrollBar()->value(),
               std::min(wanted, list->verticalScrollBar()->maximum()));
      QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(i))));
    }
    QVERIFY(list->verticalScrollBar()->maximum() > 3);  // the list did scroll
  }

  void endCodes_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("code");
    QTest::newRow("Exit button") << "exit" << -1;
    QTest::newRow("close box") << "close" << 2;
    QTest::newRow("Escape") << "escape" << 2;
    QTest::newRow("Enter on the file box") << "enter-file" << 1;
    QTest::newRow("Enter on the status list") << "enter-list" << 1;
    QTest::newRow("worker's code, then more") << "worker" << 4;
  }
  void endCodes() {
    QFETCH(QString, how);
    QFETCH(int, code);
    // No file chosen: Start is not the default button, so Enter is the
    // window's OK.
    ProfileWriteString(Ini().toStdString(), "pelwick", "File", "");
    CLoaderDlg window(MakeStartup(Ini()));
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (how == "exit") {
      QTest::mouseClick(Button(window, IDC_EXIT), Qt::LeftButton);
    } else if (how == "close") {
      window.close();
    } else if (how == "escape") {
      QTest::keyClick(&window, Qt::Key_Escape);
    } else if (how == "enter-file" || how == "enter-list") {
      QWidget* target = window.findChild<QWidget*>(
          ControlName(how == "enter-file" ? IDC_FILE_BOX : IDC_STATUS_LIST));
      target->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), target);
      QTest::keyClick(target, Qt::Key_Return);
    } else {
      std::thread worker([&] {
        window.EndDialog(4);
        window.EndDialog(1);
        window.EndDialog(0);
      });
      QTRY_COMPARE(finished.count(), 1);
      worker.join();
    }
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), code);
    QCOMPARE(window.result(), code);
    QVERIFY(!window.isVisible());
    // A later request changes nothing.
    window.done(0);
    QCOMPARE(window.result(), code);
  }

  // Enter in a fresh window never quits: with a file it presses Start, the
  // default button; without one it does nothing.
  void enterInAFreshWindow_data() {
    QTest::addColumn<bool>("fileChosen");
    QTest::newRow("a file chosen") << true;
    QTest::newRow("no file") << false;
  }
  void enterInAFreshWindow() {
    QFETCH(bool, fileChosen);
    Board board;
    QVERIFY(board.Started());
    if (!fileChosen) ProfileWriteString(Ini().toStdString(), "pelwick", "File", "");
    CLoaderDlg window(MakeStartup(Ini(), "cp=" + BoardLink(board) + " cb=9600 ap=TOLM3107 fv=n"));
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(QApplication::focusWidget(), Button(window, IDC_EXIT));
    QCOMPARE(Button(window, IDC_START)->isDefault(), fileChosen);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (fileChosen) {
      QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    } else {
      QTest::qWait(300);
      QCOMPARE(StatusLines(window).size(), 2);
    }
    QCOMPARE(finished.count(), 0);
    QVERIFY(window.isVisible());
  }

  void enterOnAButtonClicksIt() {
    Board board;
    QVERIFY(board.Started());
    CLoaderDlg window(MakeStartup(Ini(), JobOptions(board, "fe=n fp=y fv=n")));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Button(window, IDC_START)->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), Button(window, IDC_START));
    QTest::keyClick(Button(window, IDC_START), Qt::Key_Return);
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    QVERIFY(window.isVisible());
  }

  void workerCallsReturnOnceTheWindowHasEnded_data() {
    QTest::addColumn<bool>("endFirst");
    QTest::newRow("calls after the end") << true;
    QTest::newRow("a call waiting when the window ends") << false;
  }
  void workerCallsReturnOnceTheWindowHasEnded() {
    QFETCH(bool, endFirst);
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    if (endFirst) window.done(2);
    // Nobody runs the window's events from here on: the calls must not wait
    // for them once the window has ended (as when the window's thread joins
    // the worker). A fault shows as this test hanging until its time-out.
    std::atomic<bool> returned = false;
    std::thread worker([&] {
      window.AddStatusLine("late");
      window.ShowMessage("late");
      window.EndDialog(0);
      returned = true;
    });
    if (!endFirst) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      QVERIFY(!returned);  // its first call is queued for the window's thread
      window.done(2);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool returnedWithoutEvents = returned;
    worker.join();
    QVERIFY(returnedWithoutEvents);
    QCOMPARE(window.result(), 2);
    QCOMPARE(StatusLines(window).size(), 2);
  }

  void browseWritesTheChosenFile_data() {
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("confirmed") << true << "new/second.hex";
    // The file need not exist yet (a build may make it later): the job
    // reports a missing file when it opens it.
    QTest::newRow("confirmed, a name not on disk yet") << true << "new/later.hex";
    QTest::newRow("cancelled") << false << "new/second.hex";
  }
  void browseWritesTheChosenFile() {
    QFETCH(bool, confirm);
    QFETCH(QString, chosen);
    QDir(dir_.path()).mkpath("old");
    QDir(dir_.path()).mkpath("new");
    const QString oldFile = dir_.filePath("old/first.hex");
    const QString newFile = dir_.filePath(chosen);
    for (const QString& path : {oldFile, dir_.filePath("new/second.hex")}) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(":00000001FF\n");
    }
    CLoaderDlg window(MakeStartup(Ini(), "af=" + oldFile));
    window.show();
    QString title, folder, proposed;
    QStringList filters;
    OnNextModal<QFileDialog>([&](QFileDialog& dialog) {
      title = dialog.windowTitle();
      folder = dialog.directory().absolutePath();
      filters = dialog.nameFilters();
      proposed = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
      if (confirm) {
        QVERIFY(TypeFileName(dialog, newFile));
        // A dialog that refuses the name says so in a box: close it.
        QTimer::singleShot(2000, &window, [] {
          if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
        });
        QTest::keyClick(dialog.findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
      } else {
        dialog.reject();
      }
    });
    QTest::mouseClick(Button(window, IDC_BROWSE), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Select File"));
    QCOMPARE(folder, QFileInfo(oldFile).absolutePath());
    QCOMPARE(proposed, QStringLiteral("first.hex"));
    QCOMPARE(
        filters.first(),
        QStringLiteral(
            "Program files (*.hex *.ihx *.elf *.axf *.out *.srec *.s19 *.s28 *.s37 *.mot *.bin)"));
    QCOMPARE(filters.last(), QStringLiteral("All Files (*)"));
    const QString expected = confirm ? newFile : oldFile;
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "pelwick", "File")), expected);
    QCOMPARE(QString::fromStdString(window.CurrentSettings().File), expected);
    QCOMPARE(window.findChild<QLineEdit*>(ControlName(IDC_FILE_BOX))->text(), expected);
  }

  void browseWithAFileNameWithoutFolder() {
    CLoaderDlg window(MakeStartup(Ini(), "af=plain.hex"));
    window.show();
    QString proposed;
    OnNextModal<QFileDialog>([&](QFileDialog& dialog) {
      proposed = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
      dialog.reject();
    });
    QTest::mouseClick(Button(window, IDC_BROWSE), Qt::LeftButton);
    QCOMPARE(proposed, QStringLiteral("plain.hex"));
    QCOMPARE(IniValue(Ini(), "pelwick", "File"), "plain.hex");
  }

  void aboutBoxFromTheContextMenu() {
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList entries;
    QString title, version, copyright, licence;
    bool closedByOk = false;
    auto* watcher = new QTimer(&window);
    connect(watcher, &QTimer::timeout, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      watcher->stop();
      for (const QAction* action : menu->actions()) entries << action->text();
      OnNextModal<CAboutDlg>([&](CAboutDlg& about) {
        title = about.windowTitle();
        version = about.findChild<QLabel*>("version")->text();
        copyright = about.findChild<QLabel*>("copyright")->text();
        licence = about.findChild<QLabel*>("licence")->text();
        QTest::mouseClick(about.findChild<QPushButton*>("1"), Qt::LeftButton);
        closedByOk = !about.isVisible() && about.result() == QDialog::Accepted;
      });
      QTest::keyClick(menu, Qt::Key_A);
    });
    watcher->start(10);
    const QPoint inside(5, window.height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, window.mapToGlobal(inside));
    QApplication::sendEvent(&window, &event);
    QCOMPARE(entries, QStringList({"&About pelwick..."}));
    QCOMPARE(title, QStringLiteral("About PELWICK"));
    QCOMPARE(version, QStringLiteral("pelwick Version %1").arg(kProgramVersion));
    QCOMPARE(copyright, QStringLiteral("Copyright (c) 2026 The pelwick developers"));
    QCOMPARE(licence, QStringLiteral("Free software under the MIT License (the LICENSE file)."));
    // The licence the box names is the one the sources carry.
    QFile licenceFile(QStringLiteral(PELWICK_SOURCE_DIR "/LICENSE"));
    QVERIFY(licenceFile.open(QIODevice::ReadOnly));
    const QByteArray licenceText = licenceFile.readAll();
    QVERIFY(licenceText.startsWith("MIT License"));
    QVERIFY(licenceText.contains(copyright.toUtf8()));
    QVERIFY(closedByOk);
    QVERIFY(window.isVisible());
  }

  void aboutBoxFromTheButton() {
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* about = window.findChild<QPushButton*>("about");
    QVERIFY(about);
    QCOMPARE(about->text(), QStringLiteral("&About..."));
    QVERIFY(about->isVisible() && about->isEnabled());
    QString title;
    OnNextModal<CAboutDlg>([&](CAboutDlg& box) { title = box.windowTitle(); });
    QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(title, QStringLiteral("About PELWICK"));
    QVERIFY(window.isVisible());
  }

  // While the board is being written, every way out asks first: "No"
  // leaves the window and the job alone, "Yes" ends the window at once.
  void closingDuringAWriteAsksFirst() {
    // A board on a slow line: the write pass takes many seconds.
    Board board({"--baud", "1200"});
    QVERIFY(board.Started());
    auto window = std::make_unique<CLoaderDlg>(
        MakeStartup(Ini(), JobOptions(board, "fe=n fp=y fv=y cb=1200")));
    QSignalSpy finished(window.get(), &QDialog::finished);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(Button(*window, IDC_START), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        !StatusLines(*window).filter(QRegularExpression("^Downloading")).isEmpty(), 60000);

    QWidget* fileBox = window->findChild<QWidget*>(ControlName(IDC_FILE_BOX));
    const std::function<void()> ways[] = {
        [&] { QTest::keyClick(window.get(), Qt::Key_Escape); },
        [&] { window->close(); },
        [&] {
          fileBox->setFocus();
          QTest::keyClick(fileBox, Qt::Key_Return);
        },
        [&] { QTest::mouseClick(Button(*window, IDC_EXIT), Qt::LeftButton); },
    };
    for (const auto& way : ways) {
      QString question;
      OnNextModal<QMessageBox>([&](QMessageBox& box) {
        question = box.text();
        QTest::mouseClick(box.button(QMessageBox::No), Qt::LeftButton);
      });
      way();
      QCOMPARE(question, QStringLiteral("The board is half written. Stop and close?"));
      QVERIFY(window->isVisible());
      QCOMPARE(finished.count(), 0);
    }
    // The job went on meanwhile.
    const qsizetype writes = BoardLogLines(board).filter(QRegularExpression("^W ")).size();
    QTRY_VERIFY(BoardLogLines(board).filter(QRegularExpression("^W ")).size() > writes);

    OnNextModal<QMessageBox>(
        [&](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton); });
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(window->result(), 2);
    // The worker is in the middle of the write pass, calling into the window.
    const auto begin = std::chrono::steady_clock::now();
    window.reset();
    const auto took = std::chrono::steady_clock::now() - begin;
    QVERIFY2(took < std::chrono::seconds(10), "the window waited for the job to finish");
  }

  // A way out asked while the board is written: the write ends before the
  // user answers, and the question goes with it, since the board is no
  // longer half written. The window stays, with the job's end in view; the next way out
  // asks nothing.
  void closeQuestionGoesWhenTheJobEnds() {
    Board board({"--baud", "2400"});
    QVERIFY(board.Started());
    const QString hex = dir_.filePath("forty.hex");
    QVERIFY(WriteHexFile(hex, 40));
    auto window = std::make_unique<CLoaderDlg>(MakeStartup(
        Ini(), "af=" + hex + " cp=" + BoardLink(board) + " cb=2400 ap=TOLM3107 fe=n fp=y fv=y"));
    QSignalSpy finished(window.get(), &QDialog::finished);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(Button(*window, IDC_START), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        !StatusLines(*window).filter(QRegularExpression("^Downloading")).isEmpty(), 60000);

    // Seen, never answered; taken away after a minute so a failure cannot
    // hang the test.
    QString question;
    bool answeredByTest = false;
    QTimer watcher;
    QDeadlineTimer deadline(60000);
    connect(&watcher, &QTimer::timeout, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box && question.isEmpty()) question = box->text();
      if (box && deadline.hasExpired()) {
        answeredByTest = true;
        box->reject();
      }
    });
    watcher.start(10);
    window->close();
    watcher.stop();
    QCOMPARE(question, QStringLiteral("The board is half written. Stop and close?"));
    QVERIFY(!answeredByTest);
    QTRY_COMPARE_WITH_TIMEOUT(window->findChild<QProgressBar*>(ControlName(IDC_PROGRESS))->text(),
                              QStringLiteral("Done"), 60000);
    QVERIFY(window->isVisible());
    QCOMPARE(finished.count(), 0);

    QTRY_VERIFY(Button(*window, IDC_START)->isEnabled());
    question.clear();
    watcher.start(10);
    window->close();
    watcher.stop();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY2(question.isEmpty(), qPrintable(question));
  }

  // Start reads and checks the file first: one the job cannot use is named
  // with the reason in a message box and the status list, and no port is
  // opened, so the board is never reset for nothing.
  void startRefusesAFileTheJobCannotUse_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no file at all
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("kind");  // how the message names the file
    QTest::newRow("missing") << QByteArray() << " can not be opened: there is no such file."
                             << "file ";
    QTest::newRow("checksum") << QByteArray(
                                     ":10000000000102030405060708090A0B0C0D0E0F00\n:00000001FF\n")
                              << ", line 1: "
                              << "HEX file ";
    QTest::newRow("no data") << QByteArray(":00000001FF\n") << " holds no data."
                             << "HEX file ";
    QTest::newRow("text") << QByteArray("not a program\n")
                          << " is not an Intel HEX, S-record or ELF file"
                          << "file ";
    QTest::newRow("ELF cut short") << QByteArray(
                                          "\x7F"
                                          "ELF\x01\x01\x01\x00")
                                   << " is cut short in its ELF header"
                                   << "ELF file ";
  }
  void startRefusesAFileTheJobCannotUse() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QFETCH(QString, kind);
    const QString hex = dir_.filePath("app.hex");
    QFile::remove(hex);
    if (!content.isEmpty()) {
      QFile file(hex);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
    }
    SilentLine line;
    QVERIFY(!line.Path().isEmpty());
    CLoaderDlg window(
        MakeStartup(Ini(), "af=" + hex + " cp=" + line.Path() + " cb=9600 ap=TOLM3107 fv=y"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QString message;
    OnNextModal<QMessageBox>([&](QMessageBox& box) { message = box.text(); });
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QTRY_VERIFY(!message.isEmpty());
    QVERIFY2(message.startsWith(kind + hex) && message.contains(reason), qPrintable(message));
    QCOMPARE(StatusLines(window).last(), message);
    // No session: nothing went out on the line, the port is free, and Start
    // and the file choice are there for the fixed file.
    QTest::qWait(300);
    QVERIFY(line.Receive().isEmpty());
    QVERIFY(PortOpens(line.Path()));
    QVERIFY(StatusLines(window).filter(QRegularExpression("^Ready @")).isEmpty());
    QVERIFY(Button(window, IDC_START)->isVisible() && Button(window, IDC_START)->isEnabled());
    QVERIFY(Button(window, IDC_BROWSE)->isEnabled());
  }

  // The Commands page's record fields, as a user fills them in: the job
  // Start begins takes the counter's number into the board and appends its
  // line to the log; a log that can not be written stops the next Start
  // before the port is opened, with the reason in the status list.
  void recordFieldsKeepEachJobsLine() {
    Board board;
    QVERIFY(board.Started());
    const QString log = dir_.filePath("jobs.log");
    const QString counter = dir_.filePath("serial.txt");
    QFile::remove(log);
    {
      QFile file(counter);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write("77\n");
    }
    CLoaderDlg window(MakeStartup(Ini(), JobOptions(board, "fe=n fp=y fv=y")));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const auto fillIn = [&](const QString& logPath) {
      OnNextModal<CSheetConfig>([&, logPath](CSheetConfig& sheet) {
        sheet.findChild<QTabWidget*>(QStringLiteral("pages"))
            ->setCurrentIndex(CSheetConfig::kCommandsPage);
        const auto type = [&](int id, const QString& text) {
          auto* edit = sheet.findChild<QLineEdit*>(ControlName(id));
          edit->clear();
          QTest::keyClicks(edit, text);
        };
        type(IDC_LOG_FILE, logPath);
        type(IDC_SERIAL_ADDRESS, QStringLiteral("0x9F000"));
        type(IDC_SERIAL_COUNTER, counter);
        sheet.findChild<QComboBox*>(ControlName(IDC_SERIAL_FORMAT))
            ->setCurrentText(QStringLiteral("u32be"));
        sheet.accept();
      });
      QTest::mouseClick(Button(window, IDC_CONFIGURE), Qt::LeftButton);
    };
    fillIn(log);
    QCOMPARE(IniValue(Ini(), "Log", "File"), log.toStdString());
    QCOMPARE(IniValue(Ini(), "Log", "SerialFormat"), std::string("u32be"));

    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForStatusLine(window, "Serial number 77 at 0x1F000."));
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = logFile.readAll().split('\n');
    QCOMPARE(lines.size(), 2);  // one line and the empty rest after its break
    const QJsonObject line = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(line["status"].toInt(-1), 0);
    QCOMPARE(line["serial"].toInt(), 77);
    QCOMPARE(line["port"].toString(), BoardLink(board));
    QCOMPARE(line["board"].toString(), QStringLiteral("TOLM3107 Rev.  I 3"));
    QCOMPARE(line["file"].toString(), QString::fromStdString(kBinDir) + "sample.hex");
    QVERIFY(line["pages_verified"].toInt() > 0);

    const qsizetype packets = BoardLogLines(board).size();
    fillIn(dir_.filePath("missing-folder/jobs.log"));
    QString message;
    OnNextModal<QMessageBox>([&](QMessageBox& box) { message = box.text(); });
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QTRY_VERIFY(!message.isEmpty());
    QVERIFY2(message.contains("missing-folder/jobs.log\" can not be written"), qPrintable(message));
    QCOMPARE(StatusLines(window).last(), message);
    QTest::qWait(300);
    QCOMPARE(BoardLogLines(board).size(), packets);
    QVERIFY(Button(window, IDC_START)->isEnabled());
    // The sheet shows the fields as they were left.
    QString shownLog;
    QString shownFormat;
    OnNextModal<CSheetConfig>([&](CSheetConfig& sheet) {
      shownLog = sheet.findChild<QLineEdit*>(ControlName(IDC_LOG_FILE))->text();
      shownFormat = sheet.findChild<QComboBox*>(ControlName(IDC_SERIAL_FORMAT))->currentText();
      sheet.reject();
    });
    QTest::mouseClick(Button(window, IDC_CONFIGURE), Qt::LeftButton);
    QCOMPARE(shownLog, dir_.filePath("missing-folder/jobs.log"));
    QCOMPARE(shownFormat, QStringLiteral("u32be"));

    board.Stop();
    // The number is the board's, big-endian as the format says.
    const std::vector<std::uint8_t> flash = board.Dump();
    QVERIFY(flash.size() >= 0x1F004);
    QCOMPARE(flash[0x1F000], std::uint8_t{0});
    QCOMPARE(flash[0x1F003], std::uint8_t{77});
    QCOMPARE(IniValue(Ini(), "Log", "SerialCounter"), counter.toStdString());
  }

  // Unattended, the refused file ends the run with its end code, and no
  // message box waits for a person.
  void unattendedStartWithAMissingFileEndsAtOnce() {
    SilentLine line;
    QVERIFY(!line.Path().isEmpty());
    CLoaderDlg window(MakeStartup(Ini(), "aa=y af=" + dir_.filePath("gone.hex") +
                                             " cp=" + line.Path() + " cb=9600 ap=TOLM3107"));
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(window.result(), 2);
    QVERIFY(line.Receive().isEmpty());
  }

  void writeRateText_data() {
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("total");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing written yet") << 0 << 1000 << 1.0 << "";
    QTest::newRow("no time gone") << 100 << 1000 << 0.0 << "";
    QTest::newRow("a quarter in 2 s") << 250 << 1000 << 2.0 << "1.0 kbit/s, 6 s left";
    QTest::newRow("part of a second rounds up") << 999 << 1000 << 1.0 << "8.0 kbit/s, 1 s left";
    QTest::newRow("all written") << 1000 << 1000 << 4.0 << "2.0 kbit/s, 0 s left";
  }
  void writeRateText() {
    QFETCH(int, written);
    QFETCH(int, total);
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(WriteRateText(static_cast<std::uint32_t>(written),
                                                  static_cast<std::uint32_t>(total), seconds)),
             text);
  }

  // Stop stands in Start's place while the worker waits for a board that
  // never answers; it ends the wait, lets the port go and brings Start back.
  void stopWhileWaitingForASilentBoard() {
    SilentLine line;
    QVERIFY(!line.Path().isEmpty());
    CLoaderDlg window(MakeStartup(Ini(), "af=" + QString::fromStdString(kBinDir) +
                                             "sample.hex cp=" + line.Path() +
                                             " cb=115200 ap=TOLM3107 fv=y"));
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPushButton* start = Button(window, IDC_START);
    QPushButton* stop = Button(window, IDC_STOP);
    QVERIFY(stop);
    QVERIFY(stop->isHidden());
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(WaitForStatusLine(window, "Ready @ 115200 baud n,8,1.", 10000));
    QTRY_VERIFY(stop->isVisible());
    QCOMPARE(stop->text(), QStringLiteral("S&top"));
    QVERIFY(stop->isEnabled());
    QVERIFY(!start->isVisible());
    // The worker probes the line and holds the port meanwhile (its calls
    // into the window need the window's events to run).
    QByteArray probes;
    QTRY_VERIFY_WITH_TIMEOUT(!(probes += line.Receive()).isEmpty(), 5000);
    QVERIFY(!line.HungUp());
    QVERIFY(!PortOpens(line.Path()));
    // Under the bar: how long the window has waited, where, and what to do.
    auto* jobStatus = window.findChild<QLabel*>("jobStatus");
    const QRegularExpression waiting(
        "^Waiting for the boot loader on " + QRegularExpression::escape(line.Path().mid(5)) +
        " at 115200 baud: (\\d+) s; reset the board into its boot loader\\.$");
    QVERIFY2(waiting.match(jobStatus->text()).hasMatch(), qPrintable(jobStatus->text()));
    QTRY_VERIFY_WITH_TIMEOUT(waiting.match(jobStatus->text()).captured(1).toInt() >= 2, 10000);

    // Its own mnemonic, not Start's.
    QTest::keyClick(&window, Qt::Key_T, Qt::AltModifier);
    QVERIFY(WaitForStatusLine(window, "Stopped. The board was not changed.", 10000));
    QTRY_VERIFY(start->isVisible() && start->isEnabled());
    QVERIFY(stop->isHidden());
    QTRY_VERIFY(line.HungUp());
    QVERIFY(PortOpens(line.Path()));
    QCOMPARE(StatusLines(window).count("Stopped. The board was not changed."), 1);
    QCOMPARE(window.findChild<QProgressBar*>(ControlName(IDC_PROGRESS))->text(),
             QStringLiteral("Stopped"));
    QVERIFY(jobStatus->text().isEmpty());
    QVERIFY(window.isVisible());
    QCOMPARE(finished.count(), 0);
  }

  // Stop in the middle of the write pass: the job ends at the next packet,
  // the status list says what the board holds, the port is free at once,
  // Run stays off, and the next Start flashes the board whole.
  void stopDuringAWrite() {
    // A board on a slow line: the write pass of 40 records takes 4 s.
    Board board({"--baud", "2400"});
    QVERIFY(board.Started());
    constexpr int kRecords = 40;
    const QString hex = dir_.filePath("forty.hex");
    QVERIFY(WriteHexFile(hex, kRecords));
    CLoaderDlg window(MakeStartup(Ini(), "af=" + hex + " cp=" + BoardLink(board) +
                                             " cb=2400 ap=TOLM3107 fe=n fp=y fv=y rf=0"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPushButton* start = Button(window, IDC_START);
    QPushButton* stop = Button(window, IDC_STOP);
    QTest::mouseClick(start, Qt::LeftButton);
    const auto writes = [&] {
      return BoardLogLines(board).filter(QRegularExpression("^W ")).size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(writes() >= 2, 30000);
    // Beside the bar: the rate so far and the time the rest takes.
    auto* jobStatus = window.findChild<QLabel*>("jobStatus");
    QTRY_VERIFY(jobStatus->text().contains(" kbit/s, "));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d kbit/s, \\d+ s left$"))
                 .match(jobStatus->text())
                 .hasMatch(),
             qPrintable(jobStatus->text()));
    QVERIFY(stop->isVisible());
    QVERIFY(!start->isVisible());
    QVERIFY(!PortOpens(BoardLink(board)));

    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(WaitForStatusLine(
        window, "Stopped while writing: the board holds part of the file, download it again.",
        10000));
    QTRY_VERIFY(start->isVisible() && start->isEnabled());
    QVERIFY(PortOpens(BoardLink(board)));
    // The bar stays where the write stopped, marked as stopped.
    auto* bar = window.findChild<QProgressBar*>(ControlName(IDC_PROGRESS));
    QVERIFY2(bar->text().startsWith("Stopped at "), qPrintable(bar->text()));
    QVERIFY(bar->value() > 0 && bar->value() < bar->maximum());
    const QColor stoppedChunk = bar->palette().color(QPalette::Highlight);
    QVERIFY(stoppedChunk != window.palette().color(QPalette::Highlight));
    QVERIFY(jobStatus->text().isEmpty());
    const qsizetype written = writes();
    QTest::qWait(500);
    QCOMPARE(writes(), written);
    QVERIFY(written < kRecords);
    QVERIFY(!StatusLines(window).contains("Flashing Complete."));
    QVERIFY(!Button(window, IDC_RESET)->isEnabled());

    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(StatusLines(window).count("Flashing Complete."), 1, 60000);
    QTRY_VERIFY(start->isVisible());
    QTRY_VERIFY(Button(window, IDC_RESET)->isEnabled());
    QCOMPARE(writes(), written + kRecords);
    QCOMPARE(bar->text(), QStringLiteral("Done"));
    QVERIFY(bar->palette().color(QPalette::Highlight) != stoppedChunk);
  }

  // A failed job may have left the board half written: Run stays off, also
  // after a session that ends without a job, until a job succeeds.
  void runStaysDisabledAfterAFailedJob() {
    Board board({"--refuse", "W:2"});
    QVERIFY(board.Started());
    CLoaderDlg window(MakeStartup(Ini(), JobOptions(board, "fe=n fp=y fv=n rf=0")));
    window.show();
    QString message;
    OnNextModal<QMessageBox>([&](QMessageBox& box) { message = box.text(); });
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForStatusLine(window, "Flash error."));
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
    QVERIFY2(message.contains("Download aborted."), qPrintable(message));
    QVERIFY(!Button(window, IDC_RESET)->isEnabled());
    // The bar stays where the write failed, marked as failed: not empty as
    // before a job, not full as after one that succeeded.
    auto* bar = window.findChild<QProgressBar*>(ControlName(IDC_PROGRESS));
    QVERIFY2(bar->text().startsWith("Failed at "), qPrintable(bar->text()));
    QVERIFY(bar->value() > 0 && bar->value() < bar->maximum());
    QVERIFY(bar->palette().color(QPalette::Highlight) !=
            window.palette().color(QPalette::Highlight));
    QVERIFY(StatusLines(window).filter(QRegularExpression("^sample\\.hex: ")).isEmpty());

    // A session that ends without a job (the wrong part answered) does not
    // free it either.
    window.StageReached(WorkerStage::SessionEnded);
    QVERIFY(!Button(window, IDC_RESET)->isEnabled());

    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(StatusLines(window).count("Flashing Complete."), 1, 60000);
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
    // The worker frees Run in a call of its own after the job's last line.
    QTRY_VERIFY(Button(window, IDC_RESET)->isEnabled());
  }

  // The window can be made larger; the status list takes the room, and the
  // size is there again the next time the window opens.
  void resizedWindowGrowsTheListAndKeepsItsSize() {
    QSize chosen;
    {
      CLoaderDlg window(MakeStartup(Ini()));
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      auto* list = window.findChild<QListWidget*>(ControlName(IDC_STATUS_LIST));
      auto* fileBox = window.findChild<QLineEdit*>(ControlName(IDC_FILE_BOX));
      const QSize listBefore = list->size();
      const int fileBoxBefore = fileBox->width();
      chosen = window.size() + QSize(300, 200);
      window.resize(chosen);
      QTRY_COMPARE(window.size(), chosen);
      QTRY_VERIFY(list->height() >= listBefore.height() + 150);
      QVERIFY(list->width() >= listBefore.width() + 250);
      QVERIFY(fileBox->width() >= fileBoxBefore + 250);
      QTest::mouseClick(Button(window, IDC_EXIT), Qt::LeftButton);
    }
    QCOMPARE(IniValue(Ini(), "Window", "Width"), std::to_string(chosen.width()));
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), chosen);
  }

  // Long lines wrap, so they read whole in the window at its smallest, and
  // the list can be copied.
  void statusLinesCanBeReadWholeAndCopied() {
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    std::string longLine;
    for (int i = 0; i < 3; ++i) {
      longLine += "Stopped while writing: the board holds part of the file, download it again. ";
    }
    longLine += "<end>";
    window.AddStatusLine(longLine);
    auto* list = window.findChild<QListWidget*>(ControlName(IDC_STATUS_LIST));
    QCOMPARE(list->item(2)->toolTip(), QString::fromStdString(longLine));
    QCOMPARE(window.size(), window.minimumSize());
    QTRY_VERIFY(list->visualItemRect(list->item(2)).height() >=
                3 * list->visualItemRect(list->item(1)).height());
    QVERIFY2(list->visualItemRect(list->item(2)).right() <= list->viewport()->width(),
             qPrintable(QString("item %1 wide in a list %2 wide")
                            .arg(list->visualItemRect(list->item(2)).right())
                            .arg(list->viewport()->width())));
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    QCOMPARE(list->textElideMode(), Qt::ElideNone);
    // A word longer than the list (a long path) can still be scrolled to.
    window.AddStatusLine(std::string(300, 'x'));
    QTRY_VERIFY(list->horizontalScrollBar()->isVisible());

    const QString all = StatusLines(window).join('\n') + '\n';
    QGuiApplication::clipboard()->clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), all);

    // One selected line: Ctrl+C takes it alone, the menu's "Copy all" all.
    list->item(1)->setSelected(true);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("    Click Start.\n"));
    QStringList entries;
    auto* watcher = new QTimer(&window);
    connect(watcher, &QTimer::timeout, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      watcher->stop();
      for (const QAction* action : menu->actions()) entries << action->text();
      menu->actions().last()->trigger();
      menu->close();
    });
    watcher->start(10);
    const QPoint inside = list->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside,
                            list->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(list->viewport(), &event);
    QCOMPARE(entries, QStringList({"&Copy", "Copy &all"}));
    QCOMPARE(QGuiApplication::clipboard()->text(), all);
  }

  void closingDuringASlowReadEndsAtOnce() {
    // A board that answers no packet, on a line so slow that one answer is
    // waited for 6.7 s.
    Board board({"--silent-from", "1"});
    QVERIFY(board.Started());
    auto window = std::make_unique<CLoaderDlg>(
        MakeStartup(Ini(), JobOptions(board, "fe=n fp=y fv=y cb=300")));
    QSignalSpy finished(window.get(), &QDialog::finished);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(Button(*window, IDC_START), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!StatusLines(*window).filter(QRegularExpression("^Erasing")).isEmpty(),
                             60000);
    // The worker now waits for the first erase packet's answer; the user
    // confirms leaving the board half written.
    QTest::qWait(300);
    OnNextModal<QMessageBox>(
        [&](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton); });
    const auto begin = std::chrono::steady_clock::now();
    window->close();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(window->result(), 2);
    window.reset();
    const auto took = std::chrono::steady_clock::now() - begin;
    qInfo("closed during a read: window gone after %lld ms",
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    QVERIFY2(took < std::chrono::milliseconds(500), "the window waited for the read to end");
  }

  void idleWindowAfterAJobStaysAsleep() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer's own thread wakes ten times a second; the normal build checks this");
#endif
    Board board;
    QVERIFY(board.Started());
    CLoaderDlg window(MakeStartup(Ini(), JobOptions(board, "fe=n fp=y fv=y")));
    window.show();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
    QTest::qWait(200);

    // A plain event loop: QTest::qWait would itself wake every few ms.
    constexpr int kSeconds = 4;
    const long before = VoluntarySwitches();
    QEventLoop loop;
    QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const long wakeups = VoluntarySwitches() - before;
    qInfo("idle window: %ld voluntary context switches in %d s (%.2f per second)", wakeups,
          kSeconds, static_cast<double>(wakeups) / kSeconds);
    QVERIFY(wakeups <= 5L * kSeconds);
  }

  // Re-flash when the file changes: a rebuild starts the job as Start does,
  // once the file is whole; with the box off, a rebuild starts nothing.
  void watchStartsAJobWhenTheFileIsRebuilt() {
    Board board;
    QVERIFY(board.Started());
    const QString hex = dir_.filePath("app.hex");
    QVERIFY(WriteHexFile(hex, 8));
    const QString options =
        "af=" + hex + " cp=" + BoardLink(board) + " cb=9600 ap=TOLM3107 fe=n fp=y fv=y rf=0";
    const QString changed =
        QStringLiteral("app.hex changed: reset the board into its boot loader.");
    // Well past the time a whole file must stay unchanged.
    constexpr int kLongerThanStill = 1500;
    {
      QVERIFY(ProfileWriteString(Ini().toStdString(), "Flash", "Watch", "No"));
      CLoaderDlg window(MakeStartup(Ini(), options));
      window.show();
      QVERIFY(WriteHexFile(hex, 8, 2));
      QTest::qWait(kLongerThanStill);
      QVERIFY(!StatusLines(window).contains(changed));
    }
    QVERIFY(BoardLogLines(board).isEmpty());

    QVERIFY(ProfileWriteString(Ini().toStdString(), "Flash", "Watch", "Yes"));
    CLoaderDlg window(MakeStartup(Ini(), options));
    window.show();
    // Written up to its end record, and left so: not whole, not flashed.
    QVERIFY(WriteHexFile(hex, 8, 3));
    QFile file(hex);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() - QByteArray(":00000001FF\n").size()));
    file.close();
    QTest::qWait(kLongerThanStill);
    QVERIFY(!StatusLines(window).contains(changed));
    QVERIFY(BoardLogLines(board).isEmpty());
    // The end record comes: the job starts without a click.
    QVERIFY(file.open(QIODevice::Append));
    file.write(":00000001FF\n");
    file.close();
    QVERIFY(WaitForStatusLine(window, changed));
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
    board.Stop();
    QVERIFY(!BoardLogLines(board).filter(QRegularExpression("^W .* 06 ")).isEmpty());
    QVERIFY(BoardLogLines(board).filter(QRegularExpression("^[EWV] .* 15 ")).isEmpty());
    // The board holds the rebuilt file: record 3 with its altered bytes.
    const std::vector<std::uint8_t> flash = board.Dump();
    QCOMPARE(flash.size(), std::size_t{kFlashWindowSize});
    for (int i = 0; i < 16; ++i) {
      QCOMPARE(flash[3 * 16 + i], static_cast<std::uint8_t>(((3 * 16 + i) * 7 + 1) ^ 0x5A));
    }
  }

  // A raw binary needs its load address: without one Start is refused in
  // the window's words; the address set on the Commands page is stored as
  // the LoadAddress setting and places the file on the board.
  void rawBinaryGoesToTheLoadAddressOfTheCommandsPage() {
    Board board;
    QVERIFY(board.Started());
    const QString bin = dir_.filePath("app.bin");
    QByteArray image;
    for (int i = 0; i < 40; ++i) image.append(static_cast<char>(i * 5 + 3));
    {
      QFile file(bin);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      QCOMPARE(file.write(image), image.size());
    }
    CLoaderDlg window(MakeStartup(
        Ini(), "af=" + bin + " cp=" + BoardLink(board) + " cb=9600 ap=TOLM3107 fe=n fp=y fv=y"));
    window.show();
    QString refusal;
    OnNextModal<QMessageBox>([&](QMessageBox& box) { refusal = box.text(); });
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    const QString expected =
        "file " + bin +
        " is not an Intel HEX, S-record or ELF file; for a raw binary set its load address on "
        "the Commands page.";
    QTRY_COMPARE(refusal, expected);
    QVERIFY(StatusLines(window).contains(expected));

    OnNextModal<CSheetConfig>([](CSheetConfig& sheet) {
      sheet.findChild<QTabWidget*>()->setCurrentIndex(CSheetConfig::kCommandsPage);
      auto* address = sheet.findChild<QLineEdit*>(ControlName(IDC_LOAD_ADDRESS));
      QVERIFY(address);
      QVERIFY(address->text().isEmpty());
      QTest::keyClicks(address, QStringLiteral("0x1A30"));
      sheet.accept();
    });
    QTest::mouseClick(Button(window, IDC_CONFIGURE), Qt::LeftButton);
    QCOMPARE(IniValue(Ini(), "pelwick", "LoadAddress"), "0x1A30");
    QCOMPARE(window.CurrentSettings().LoadAddress, std::string("0x1A30"));

    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
    board.Stop();
    const std::vector<std::uint8_t> flash = board.Dump();
    QCOMPARE(flash.size(), std::size_t{kFlashWindowSize});
    for (int i = 0; i < image.size(); ++i) {
      QCOMPARE(flash[0x1A30 + i], static_cast<std::uint8_t>(image[i]));
    }
    // Around it the flash is as erased.
    QCOMPARE(flash[0x1A30 - 1], std::uint8_t{0xFF});
    QCOMPARE(flash[0x1A30 + image.size()], std::uint8_t{0xFF});
  }

  // The watch ends by itself when the watched file's folder goes: a status
  // line says so and why; choosing the file again watches it anew.
  void watchThatEndsByItselfSaysSoAndIsArmedAgainByChoosingTheFile() {
    Board board;
    QVERIFY(board.Started());
    const QString folder = dir_.filePath("build");
    QVERIFY(QDir().mkpath(folder));
    const QString hex = folder + "/app.hex";
    QVERIFY(WriteHexFile(hex, 2));
    QVERIFY(ProfileWriteString(Ini().toStdString(), "Flash", "Watch", "Yes"));
    CLoaderDlg window(MakeStartup(Ini(), "af=" + hex + " cp=" + BoardLink(board) +
                                             " cb=9600 ap=TOLM3107 fe=n fp=y fv=n rf=0"));
    window.show();
    QVERIFY(QDir(folder).removeRecursively());
    const QString ended = "Re-flash when the file changes has stopped: can no longer watch " + hex +
                          " (was its folder removed?). Choose the file again to watch it "
                          "anew.";
    QVERIFY(WaitForStatusLine(window, ended, 10000));
    QCOMPARE(StatusLines(window).filter(ended).size(), 1);

    QVERIFY(QDir().mkpath(folder));
    QVERIFY(WriteHexFile(hex, 2));
    QVERIFY(Drop(window, {QUrl::fromLocalFile(hex)}));
    QVERIFY(WriteHexFile(hex, 2, 1));
    QVERIFY(
        WaitForStatusLine(window, "app.hex changed: reset the board into its boot loader.", 10000));
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
  }

  void unattendedStartEndsWithTheJobsCode() {
    Board board;
    QVERIFY(board.Started());
    CLoaderDlg window(MakeStartup(Ini(), JobOptions(board, "aa=y fe=n fp=y fv=y rr=n")));
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(window.result(), 0);
    QVERIFY(StatusLines(window).contains("Flashing Complete."));
  }
};

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication app(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"

// The main window's flash map and its file choices: the real window and
// worker against the simulated board.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>
#include <array>
#include <vector>

#include "config/profile.h"
#include "gui_test_support.h"
#include "support/hex_text.h"
#include "ui/flash_map_view.h"

namespace {

// A HEX file of 16-byte records over `pages` pages from address 0; the
// record numbered `altered` holds other bytes than in the file without it.
bool WriteHexFile(const QString& path, int pages, int altered = -1) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const int records = pages * 32;
  for (int r = 0; r < records; ++r) {
    std::vector<std::uint8_t> data(16);
    for (int i = 0; i < 16; ++i) {
      data[i] = static_cast<std::uint8_t>(((r * 16 + i) * 7 + 1) ^ (r == altered ? 0x5A : 0));
    }
    file.write(Record(static_cast<std::uint16_t>(r * 16), data).c_str());
  }
  file.write(":00000001FF\n");
  return true;
}

const FlashMapView& Map(const CLoaderDlg& window) {
  return *window.findChild<FlashMapView*>(QStringLiteral("flashMap"));
}

// One letter per page of the map as it is drawn: Outside the file, Kernel,
// Protected, To do, Erased, Written, Verified, Unchanged, Failed.
QString Row(const CLoaderDlg& window, std::uint32_t from, std::uint32_t to) {
  QString row;
  for (std::uint32_t page = from; page < to; ++page) {
    row += QLatin1Char("okptewvuf"[static_cast<int>(Map(window).Shown().State(page))]);
  }
  return row;
}

// Runs a job with Start and waits until the session has ended.
bool RunJob(CLoaderDlg& window) {
  QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
  return QTest::qWaitFor([&] { return !Button(window, IDC_START)->isVisible(); }, 10000) &&
         QTest::qWaitFor(
             [&] {
               return Button(window, IDC_START)->isVisible() &&
                      Button(window, IDC_START)->isEnabled();
             },
             120000);
}

QString FileBoxText(const CLoaderDlg& window) {
  return window.findChild<QLineEdit*>(ControlName(IDC_FILE_BOX))->text();
}

// Tells when another thread has read a file: opened it and closed it
// without writing.
class FileReads {
 public:
  explicit FileReads(const QString& path) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0 &&
        inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_CLOSE_NOWRITE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FileReads() {
    if (fd_ >= 0) close(fd_);
  }
  FileReads(const FileReads&) = delete;
  FileReads& operator=(const FileReads&) = delete;

  // Holds the calling thread, its events and all, until the file has been
  // read and then left alone for `quietMs` (the first read within 20 s);
  // false if it was not read.
  bool WaitUntilReadAndLeft(int quietMs) {
    if (fd_ < 0 || !Readable(20000)) return false;
    do {
      std::array<char, 4096> events;
      if (read(fd_, events.data(), events.size()) <= 0) return false;
    } while (Readable(quietMs));
    return true;
  }

 private:
  bool Readable(int timeoutMs) const {
    pollfd ready{fd_, POLLIN, 0};
    return poll(&ready, 1, timeoutMs) == 1;
  }
  int fd_;
};

QStringList RecentList(const CLoaderDlg& window) {
  const auto* box = window.findChild<QComboBox*>(ControlName(IDC_FILE_BOX));
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

}  // namespace

class FlashMapTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString Ini() const { return dir_.filePath("test.ini"); }
  QString Options(const Board& board, const QString& file, const QString& extra) const {
    return "af=" + file + " cp=" + BoardLink(board) + " cb=9600 ap=TOLM3107 fe=n fp=y rf=0 " +
           extra;
  }

 private slots:
  void init() { QFile::remove(Ini()); }

  // The part's pages in two 64 KB bands, its boot loader at the top; a
  // cell's tooltip names its page, addresses and state.
  void opensWithThePartsLayout() {
    CLoaderDlg window(MakeStartup(Ini(), "ap=TOLM3107 fh=n"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const PageStates& shown = Map(window).Shown();
    QCOMPARE(shown.PageCount(), 256U);
    QCOMPARE(shown.Layout().bands.size(), std::size_t{2});
    QCOMPARE(Row(window, 248, 256), QStringLiteral("ooookkkk"));
    QCOMPARE(shown.Counts()[static_cast<int>(PageState::OutsideFile)], 252U);

    // The tooltip of the cell under the mouse.
    const FlashMapView& map = Map(window);
    QPoint cell;
    for (int x = 0; x < map.width() && cell.isNull(); ++x) {
      for (int y = 0; y < map.height(); ++y) {
        if (map.PageAt({x, y}) == 253U) {
          cell = {x + 2, y + 2};
          break;
        }
      }
    }
    QVERIFY(!cell.isNull());
    QHelpEvent help(QEvent::ToolTip, cell, map.mapToGlobal(cell));
    QApplication::sendEvent(const_cast<FlashMapView*>(&map), &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Page 253: 0x1FA00 to 0x1FBFF, boot loader"));
  }

  // A board that holds the first build: only the page that differs is
  // erased and written; the other stays as it was.
  void onlyChangedJobLeavesUnchangedPages_data() {
    QTest::addColumn<QString>("verify");
    QTest::addColumn<QString>("changed");
    QTest::newRow("without verify") << "fv=n"
                                    << "uwoo";
    QTest::newRow("with verify") << "fv=y"
                                 << "uvoo";
  }
  void onlyChangedJobLeavesUnchangedPages() {
    QFETCH(QString, verify);
    QFETCH(QString, changed);
    Board board;
    QVERIFY(board.Started());
    const QString first = dir_.filePath("first.hex");
    const QString second = dir_.filePath("second.hex");
    QVERIFY(WriteHexFile(first, 2));
    QVERIFY(WriteHexFile(second, 2, 40));  // a record of the second page
    ProfileWriteString(Ini().toStdString(), "Flash", "OnlyChanged", "Yes");
    CLoaderDlg window(MakeStartup(Ini(), Options(board, first, verify)));
    window.show();
    QVERIFY(RunJob(window));
    QVERIFY2(StatusLines(window).contains("Flashing Complete."),
             qPrintable(StatusLines(window).join('\n')));
    const QString full = verify == "fv=y" ? "vvoo" : "wwoo";
    QCOMPARE(Row(window, 0, 4), full);

    QVERIFY(Drop(window, {QUrl::fromLocalFile(second)}));
    // Another file: the old file's pages tell nothing of it.
    QCOMPARE(Row(window, 0, 4), QStringLiteral("oooo"));
    QVERIFY(RunJob(window));
    QVERIFY2(StatusLines(window).contains("1 of 2 pages unchanged, 1 to write."),
             qPrintable(StatusLines(window).join('\n')));
    QCOMPARE(Row(window, 0, 4), changed);
    QCOMPARE(Row(window, 252, 256), QStringLiteral("kkkk"));
    QVERIFY(Map(window).PageText(1).endsWith(changed == "uwoo" ? ", written" : ", verified"));
    QVERIFY(Map(window).PageText(0).endsWith(", unchanged"));
  }

  // The page of the write the board refused is failed; those written before
  // it are written, those after it erased and never written.
  void refusedWriteFailsItsPage() {
    // The 40th record's write: the second page's ninth.
    Board board({"--refuse", "W:40"});
    QVERIFY(board.Started());
    const QString file = dir_.filePath("four.hex");
    QVERIFY(WriteHexFile(file, 4));
    CLoaderDlg window(MakeStartup(Ini(), Options(board, file, "fv=n")));
    window.show();
    OnNextModal<QMessageBox>([](QMessageBox& box) { box.accept(); });
    QVERIFY(RunJob(window));
    QVERIFY(StatusLines(window).contains("Flash error."));
    board.Stop();
    std::vector<LoggedPacket> writes;
    for (const LoggedPacket& packet : board.Log()) {
      if (packet.command == 'W') writes.push_back(packet);
    }
    QCOMPARE(writes.size(), std::size_t{40});
    QCOMPARE(QString::fromStdString(writes.back().answer), QStringLiteral("15"));
    QCOMPARE(writes.back().address % kFlashWindowSize / kFlashPageSize, 1U);
    QCOMPARE(Row(window, 0, 6), QStringLiteral("wfeeoo"));
    QCOMPARE(Map(window).Shown().Counts()[static_cast<int>(PageState::Failed)], 1U);
  }

  // With Protect on, the pages the mask selects are drawn protected; those
  // the file touches go through the job as the others, marked protected.
  void protectedPagesFromTheMask() {
    Board board;
    QVERIFY(board.Started());
    const QString file = dir_.filePath("two.hex");
    QVERIFY(WriteHexFile(file, 2));
    // Bit 32: pages 0 to 3 (block 1's first range); bit 0: pages 128 to 131
    // (block 0's first range).
    CLoaderDlg window(MakeStartup(Ini(), Options(board, file, "fv=y fh=y fm=0x0000000100000001")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(Row(window, 0, 6), QStringLiteral("ppppoo"));
    QCOMPARE(Row(window, 126, 134), QStringLiteral("ooppppoo"));
    // The job says protection is not supported, in a box.
    OnNextModal<QMessageBox>([](QMessageBox& box) { box.accept(); });
    QVERIFY(RunJob(window));
    QCOMPARE(Row(window, 0, 6), QStringLiteral("vvppoo"));
    QVERIFY(Map(window).Shown().Protected(0));
    QVERIFY(Map(window).PageText(0).endsWith(", verified, protected"));
    QCOMPARE(Row(window, 126, 134), QStringLiteral("ooppppoo"));

    // Protection off: nothing is drawn protected.
    CLoaderDlg plain(MakeStartup(Ini(), "fh=n"));
    QCOMPARE(Map(plain).Shown().Counts()[static_cast<int>(PageState::Protected)], 0U);
  }

  void droppedFileIsChosen_data() {
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("taken");
    // Any local file: what it holds is the job's to judge.
    QTest::newRow("a HEX file") << QStringList{"app.hex"} << true;
    QTest::newRow("any other file") << QStringList{"app.elf"} << true;
    QTest::newRow("two files") << QStringList{"app.hex", "app.elf"} << false;
    QTest::newRow("not a local file") << QStringList{"https://example.org/app.hex"} << false;
  }
  void droppedFileIsChosen() {
    QFETCH(QStringList, dropped);
    QFETCH(bool, taken);
    const QString oldFile = dir_.filePath("old.hex");
    CLoaderDlg window(MakeStartup(Ini(), "af=" + oldFile));
    window.show();
    QList<QUrl> urls;
    for (const QString& name : dropped) {
      urls << (name.contains(':') ? QUrl(name) : QUrl::fromLocalFile(dir_.filePath(name)));
    }
    QCOMPARE(Drop(window, urls), taken);
    const QString expected = taken ? dir_.filePath(dropped.first()) : oldFile;
    QCOMPARE(FileBoxText(window), expected);
    QCOMPARE(QString::fromStdString(window.CurrentSettings().File), expected);
    if (taken) {
      QCOMPARE(QString::fromStdString(IniValue(Ini(), "pelwick", "File")), expected);
      QCOMPARE(RecentList(window), QStringList{expected});
    } else {
      QCOMPARE(IniValue(Ini(), "pelwick", "RecentFiles"), std::string("<missing>"));
    }
  }

  // While a session runs the file stays as Start found it: a drop is refused.
  void dropIsRefusedDuringASession() {
    Board board({"--baud", "2400"});
    QVERIFY(board.Started());
    const QString file = dir_.filePath("slow.hex");
    QVERIFY(WriteHexFile(file, 4));
    CLoaderDlg window(MakeStartup(Ini(), Options(board, file, "fv=n")));
    window.show();
    QTest::mouseClick(Button(window, IDC_START), Qt::LeftButton);
    QTRY_VERIFY(Button(window, IDC_STOP)->isVisible());
    QVERIFY(!Drop(window, {QUrl::fromLocalFile(dir_.filePath("other.hex"))}));
    QCOMPARE(FileBoxText(window), file);
    QTest::mouseClick(Button(window, IDC_STOP), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Button(window, IDC_START)->isVisible(), 30000);
  }

  // The box lists the last 8 files, newest first; the settings file keeps
  // them for the next window, and picking one makes it the file.
  void recentListKeepsEightAndIsStored() {
    QStringList chosen;
    {
      CLoaderDlg window(MakeStartup(Ini()));
      window.show();
      for (int i = 1; i <= 10; ++i) {
        chosen.prepend(dir_.filePath(QStringLiteral("build%1.hex").arg(i)));
        QVERIFY(Drop(window, {QUrl::fromLocalFile(chosen.first())}));
      }
      // Chosen again: it moves up, it is not listed twice.
      QVERIFY(Drop(window, {QUrl::fromLocalFile(chosen[3])}));
      chosen.move(3, 0);
      QCOMPARE(RecentList(window), chosen.mid(0, 8));
    }
    CLoaderDlg window(MakeStartup(Ini()));
    window.show();
    QCOMPARE(RecentList(window), chosen.mid(0, 8));
    QCOMPARE(FileBoxText(window), chosen.first());
    auto* box = window.findChild<QComboBox*>(ControlName(IDC_FILE_BOX));
    box->setCurrentIndex(5);
    emit box->activated(5);
    QCOMPARE(FileBoxText(window), chosen[5]);
    QCOMPARE(QString::fromStdString(IniValue(Ini(), "pelwick", "File")), chosen[5]);
    QCOMPARE(RecentList(window).first(), chosen[5]);
    QCOMPARE(RecentList(window).size(), 8);
  }
  // A version of the watched file that the watch handed over just before
  // another file was dropped is the old file's: it is dropped with the old
  // watch, and never flashed under the new file's name. The new file's own
  // rebuild is.
  void droppedFileDropsTheOldFilesRebuiltVersion() {
    Board board;
    QVERIFY(board.Started());
    const QString first = dir_.filePath("first.hex");
    const QString second = dir_.filePath("second.hex");
    QVERIFY(WriteHexFile(first, 2));
    QVERIFY(WriteHexFile(second, 2));
    QVERIFY(ProfileWriteString(Ini().toStdString(), "Flash", "Watch", "Yes"));
    CLoaderDlg window(MakeStartup(Ini(), Options(board, first, "fv=y")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString secondChanged =
        QStringLiteral("second.hex changed: reset the board into its boot loader.");

    FileReads reads(first);
    QVERIFY(WriteHexFile(first, 2, 3));
    // The window's thread sleeps while the watch's thread reads the rebuilt
    // file and hands it over: the call that takes it waits in the queue
    // until after the drop.
    QVERIFY(reads.WaitUntilReadAndLeft(500));
    QVERIFY(Drop(window, {QUrl::fromLocalFile(second)}));
    QTest::qWait(1500);
    QVERIFY2(!StatusLines(window).contains(secondChanged),
             qPrintable(StatusLines(window).join('\n')));

    QVERIFY(WriteHexFile(second, 2, 40));
    QVERIFY(WaitForStatusLine(window, secondChanged));
    QVERIFY(WaitForStatusLine(window, "Flashing Complete."));
    QTRY_VERIFY(Button(window, IDC_START)->isEnabled());
    board.Stop();
    // The board holds the second file's rebuild, not the first's.
    const std::vector<std::uint8_t> flash = board.Dump();
    QCOMPARE(flash.size(), std::size_t{kFlashWindowSize});
    for (const int record : {3, 40}) {
      const std::uint8_t altered = record == 40 ? 0x5A : 0;
      for (int i = 0; i < 16; ++i) {
        QCOMPARE(flash[record * 16 + i],
                 static_cast<std::uint8_t>(((record * 16 + i) * 7 + 1) ^ altered));
      }
    }
  }
};

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication app(argc, argv);
  FlashMapTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "flash_map_test.moc"

// Prints what the flash map costs a 128 KB job in the main window: the same
// job (126 KB erased, written and verified against pelwick-devsim) run in
// turn in the window as it is and in one whose map hears nothing of the job,
// on a line without wire time (where the job is quickest, so the map's share
// is largest; with --wire also at the wire time of 115200 baud, which takes
// minutes a job). For each: the job's time
// from Start to the session's end and the process's CPU time (medians), the
// map's share of the job's time, and how often the map was redrawn.
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_programs.h"
#include "gui_test_support.h"
#include "ui/flash_map_view.h"

namespace {

constexpr int kRounds = 3;

// The window without its map's part of the job: the page events go nowhere,
// so the map is never redrawn.
class WindowWithoutMap : public CLoaderDlg {
 public:
  using CLoaderDlg::CLoaderDlg;
  void PagesMapped(const PageMap& /*pages*/) override {}
  void PageStepped(std::uint32_t /*page*/, PageStep /*step*/) override {}
};

// Counts the paint events of the object it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct JobFigures {
  double seconds = -1;
  double cpuSeconds = 0;
  int paints = 0;
};

JobFigures RunJob(CLoaderDlg& window) {
  PaintCounter counter;
  window.findChild<FlashMapView*>(QStringLiteral("flashMap"))->installEventFilter(&counter);
  QPushButton* start = Button(window, IDC_START);
  const double cpuBefore = CpuSeconds();
  const auto began = bench::Clock::now();
  QTest::mouseClick(start, Qt::LeftButton);
  const bool ended =
      QTest::qWaitFor([&] { return !start->isVisible(); }, 10000) &&
      QTest::qWaitFor([&] { return start->isVisible() && start->isEnabled(); }, 600000);
  JobFigures figures;
  if (ended && StatusLines(window).contains("Flashing Complete.")) {
    figures.seconds = std::chrono::duration<double>(bench::Clock::now() - began).count();
  }
  figures.cpuSeconds = CpuSeconds() - cpuBefore;
  figures.paints = counter.paints;
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Jobs with and without the map on one board, and their table rows; false
// when a job did not complete.
bool MeasureLine(const char* line, bool wire, const QString& hex, const QTemporaryDir& dir) {
  Board board(wire ? std::vector<std::string>{"--baud", "115200"} : std::vector<std::string>{});
  if (!board.Started()) return false;
  const QString options = "af=" + hex + " cp=" + BoardLink(board) +
                          " cb=115200 ap=TOLM3107 fe=n fp=y fv=y fh=n rr=n rf=0";
  std::vector<double> seconds[2];
  std::vector<double> cpu[2];
  double paintRate = 0;
  // The two windows take turns, so a machine that slows down meanwhile
  // slows both.
  for (int round = 0; round < kRounds * 2; ++round) {
    const int withMap = round % 2 == 0 ? 1 : 0;
    const StartupResult startup = MakeStartup(dir.filePath("bench.ini"), options);
    std::unique_ptr<CLoaderDlg> window = withMap ? std::make_unique<CLoaderDlg>(startup)
                                                 : std::make_unique<WindowWithoutMap>(startup);
    window->show();
    const bool shown = QTest::qWaitForWindowExposed(window.get());
    const JobFigures figures = RunJob(*window);
    if (!shown || figures.seconds < 0) {
      std::fprintf(stderr, "the job did not complete:\n%s\n",
                   qPrintable(StatusLines(*window).join('\n')));
      return false;
    }
    std::printf("  job %d %s the map: %.2f s, CPU %.2f s, %d redraws\n", round + 1,
                withMap ? "with" : "without", figures.seconds, figures.cpuSeconds, figures.paints);
    seconds[withMap].push_back(figures.seconds);
    cpu[withMap].push_back(figures.cpuSeconds);
    if (withMap) paintRate = std::max(paintRate, figures.paints / figures.seconds);
  }
  const double without = Median(seconds[0]);
  const double with = Median(seconds[1]);
  std::printf("%-22s %-9s %10.2f %10.2f %12s %10s\n", line, "without", without, Median(cpu[0]), "-",
              "");
  std::printf("%-22s %-9s %10.2f %10.2f %12.1f %+9.2f%%\n", line, "with", with, Median(cpu[1]),
              paintRate, without > 0 ? 100 * (with - without) / without : 0.0);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool wireToo = argc > 1 && std::string(argv[1]) == "--wire";
  QTemporaryDir dir;
  const QString hex = dir.filePath("image.hex");
  {
    QFile file(hex);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(bench::ImageHexText(16).c_str());
  }
  std::printf("A 126 KB job (16-byte records, erase, write, verify) in the window, %d rounds:\n",
              kRounds);
  std::printf("%-22s %-9s %10s %10s %12s %10s\n", "line", "map", "job s", "CPU s", "redraws/s",
              "map share");
  if (!MeasureLine("no wire time", false, hex, dir)) return 1;
  if (wireToo && !MeasureLine("115200 baud wire time", true, hex, dir)) return 1;
  return 0;
}

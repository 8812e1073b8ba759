// The worker in this process, driven as the desktop window drives it
// (interactive mode unless a test says otherwise), against the simulated
// board; the window records what the worker does to it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "e2e/cli_job.h"
#include "engine/job_hex_file.h"
#include "engine/serial_thread.h"

namespace {

using namespace std::chrono_literals;

class RecordingWindow : public LoaderWindow {
 public:
  void AddStatusLine(const std::string& text) override { Record("line " + text); }
  void SetProgressRange(int upper) override { Record("range " + std::to_string(upper)); }
  void SetProgressPos(int pos) override { Record("pos " + std::to_string(pos)); }
  void StageReached(WorkerStage stage) override {
    std::lock_guard lock(mutex_);
    stages_.push_back(stage);
  }
  void ShowMessage(const std::string& text) override { Record("box " + text); }
  void ReportUnattended(const std::string& text) override { Record("unattended " + text); }
  void EndDialog(int code) override { Record("end " + std::to_string(code)); }

  // Waits (bounded) until an event equal to `event` has been recorded.
  bool WaitFor(const std::string& event, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::find(events_.begin(), events_.end(), event) != events_.end();
    });
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> Starting(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& event : Events()) {
      if (event.rfind(prefix, 0) == 0) {
        found.push_back(event);
      }
    }
    return found;
  }
  std::vector<WorkerStage> Stages() {
    std::lock_guard lock(mutex_);
    return stages_;
  }

 private:
  void Record(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<WorkerStage> stages_;
};

struct Session {
  explicit Session(Board& board, const std::string& hex, std::int32_t address = 0)
      : store(Settings(board, hex, address)), worker(flags, window, store) {}

  static DownloadSettings Settings(Board& board, const std::string& hex, std::int32_t address) {
    DownloadSettings settings;
    settings.ProgramDir = PELWICK_BIN_DIR "/";
    settings.PartDbPath = PELWICK_BIN_DIR "/kvtchip.ini";
    settings.File = hex;
    settings.Port = board.Link();
    settings.Baud = "115200";
    settings.Verify = "Yes";
    settings.Address = address;
    return settings;
  }

  // What the Start button does.
  void Start() {
    flags.RequestSession();
    worker.Resume();
  }
  // Waits (bounded) for the worker to end its session or Run step.
  bool WaitInactive() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto inactive = [this] { return flags.m_bActive == 0 && flags.m_bRunRequest == 0; };
    while (!inactive() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    return inactive();
  }
  // What the Run/Reset button does.
  void RunButton() {
    flags.stop.Clear();
    flags.m_bRunRequest = 1;
    worker.Resume();
  }

  LoaderFlags flags;
  RecordingWindow window;
  SettingsStore store;
  SerialThread worker;
};

const std::vector<HexRec> kTwoPages = {
    {0x0000, Pattern(16, 1)}, {0x0010, Pattern(16, 2)}, {0x01F8, Pattern(16, 3)}};

TEST(WorkerSession, InteractiveJobMovesTheProgressBarAndFreesTheButtons) {
  Board board;
  ASSERT_TRUE(board.Started());
  Session session(board, WriteHex(board, "a.hex", kTwoPages));
  session.Start();
  ASSERT_TRUE(session.window.WaitFor("line     Click Run to run program."));
  // The job ends the session after its last line.
  EXPECT_TRUE(session.WaitInactive());
  EXPECT_EQ(session.flags.m_bStarted, 0);
  EXPECT_EQ(session.flags.m_bFlashRequest, 1);

  std::vector<std::string> progress;
  for (const auto& event : session.window.Events()) {
    if (event.rfind("range ", 0) == 0 || event.rfind("pos ", 0) == 0) {
      progress.push_back(event);
    }
  }
  // Erase: 2 pages; write: 48 bytes, 16 per record; verify: 2 pages; end: 0.
  EXPECT_EQ(progress,
            (std::vector<std::string>{"range 2", "pos 0", "pos 1", "range 48", "pos 0", "pos 16",
                                      "pos 32", "range 2", "pos 0", "pos 1", "pos 0"}));
  EXPECT_TRUE(session.window.Starting("end ").empty());
  EXPECT_EQ(session.window.Stages(),
            (std::vector<WorkerStage>{WorkerStage::SessionOpened, WorkerStage::SessionEnded}));
}

TEST(WorkerSession, InteractiveFailureShowsABoxAndNoEndCode) {
  Board board({"--refuse", "W:2"});
  ASSERT_TRUE(board.Started());
  Session session(board, WriteHex(board, "a.hex", kTwoPages));
  // The board answers at once; at 9600 baud a moment in which a loaded
  // machine runs nothing does not make an answer before the refusal look lost.
  session.store.Update([](DownloadSettings& s) { s.Baud = "9600"; });
  session.Start();
  ASSERT_TRUE(session.window.WaitFor("line     Check setup and try downloading again."));
  EXPECT_EQ(session.window.Starting("box "),
            std::vector<std::string>{"box Error at 0x10 - 0x20 \n Download aborted."});
  EXPECT_TRUE(session.window.Starting("end ").empty());
  EXPECT_TRUE(session.window.Starting("unattended ").empty());
}

// A damaged file is named in one box; nothing reaches the board and the
// session ends ready for another Start.
TEST(WorkerSession, InteractiveDamagedFileShowsWhereAndTouchesNothing) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string path = board.Dir() + "/a.hex";
  WriteFile(path, HexText(kTwoPages, false) + ":0400100001020304E3\n");
  Session session(board, path);
  session.Start();
  ASSERT_TRUE(session.window.WaitFor("line     Check setup and try downloading again."));
  EXPECT_TRUE(session.WaitInactive());
  EXPECT_EQ(
      session.window.Starting("box "),
      std::vector<std::string>{"box HEX file " + path + ", line 4: the checksum does not add up."});
  EXPECT_TRUE(session.window.Starting("end ").empty());
  EXPECT_EQ(session.window.Stages(),
            (std::vector<WorkerStage>{WorkerStage::SessionOpened, WorkerStage::SessionEnded}));
  board.Stop();
  EXPECT_TRUE(board.Log().empty());
}

// A file without its end record may be cut short: the window's user sees a
// status line that says so, and the file is written as it is, without a box.
TEST(WorkerSession, InteractiveFileWithoutAnEndRecordIsWrittenWithAWarningLine) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string path = WriteHex(board, "a.hex", kTwoPages, false);
  Session session(board, path);
  session.Start();
  ASSERT_TRUE(session.window.WaitFor("line     Click Run to run program."));
  EXPECT_TRUE(session.WaitInactive());
  const std::string warning = "HEX file " + path +
                              " has no end record: it may have been cut short; only the 48 bytes "
                              "it holds are written.";
  EXPECT_TRUE(session.window.WaitFor("line " + warning, 0ms));
  EXPECT_TRUE(session.window.Starting("box ").empty());
  board.Stop();
  EXPECT_TRUE(board.Dump() == FlashAfter(kTwoPages));
}

// Workers given the file as read once work from that reading: the path is
// not read again (here it no longer exists), and both boards get the file.
TEST(WorkerSession, WorkersShareOneReadingOfTheFile) {
  Board first;
  Board second;
  ASSERT_TRUE(first.Started() && second.Started());
  const std::string path = WriteHex(first, "a.hex", kTwoPages);
  JobHexFileReading reading = ReadJobHexFile(path);
  ASSERT_TRUE(reading.Ok());
  const auto file = std::make_shared<const JobHexFile>(std::move(reading.file));
  ASSERT_TRUE(std::filesystem::remove(path));
  Session one(first, path);
  Session two(second, path);
  for (Session* session : {&one, &two}) {
    session->worker.SetReadFile(file);
    session->Start();
  }
  for (Session* session : {&one, &two}) {
    EXPECT_TRUE(session->window.WaitFor("line     Click Run to run program."));
    EXPECT_TRUE(session->WaitInactive());
    EXPECT_TRUE(session->window.Starting("box ").empty());
  }
  first.Stop();
  second.Stop();
  EXPECT_EQ(first.Dump(), FlashAfter(kTwoPages));
  EXPECT_EQ(second.Dump(), FlashAfter(kTwoPages));
}

TEST(WorkerSession, InteractiveWrongPartEndsTheSessionOnly) {
  Board board({"--id", "TOLM3101 Rev.  I 3"});
  ASSERT_TRUE(board.Started());
  Session session(board, WriteHex(board, "a.hex", kTwoPages));
  session.Start();
  ASSERT_TRUE(session.window.WaitFor("line Select correct part from the Configure Dialog."));
  EXPECT_TRUE(session.WaitInactive());
  EXPECT_TRUE(session.window.Starting("end ").empty());
  // A second Start on the same worker gets the board's ID again.
  session.Start();
  ASSERT_TRUE(session.window.WaitFor("line Ready @ 115200 baud n,8,1."));
  EXPECT_TRUE(board.Log().empty());
}

TEST(WorkerSession, ResetBeforeAnyIdentifiedBoardRunsAtZero) {
  Board board;
  ASSERT_TRUE(board.Started());
  // A fresh board waits for a probe; talk to it once (a job that sends no
  // packet) so it parses packets.
  Session identify(board, WriteHex(board, "a.hex", kTwoPages));
  identify.store.Update([](DownloadSettings& s) {
    s.Program = "No";
    s.Verify = "No";
  });
  identify.Start();
  ASSERT_TRUE(identify.window.WaitFor("line Flashing Complete."));
  // The port is free once the session has ended.
  ASSERT_TRUE(identify.WaitInactive());

  Session session(board, WriteHex(board, "a.hex", kTwoPages), 1);
  session.RunButton();
  ASSERT_TRUE(session.window.WaitFor("line Running."));
  ASSERT_TRUE(session.WaitInactive());
  EXPECT_EQ(session.window.Starting("line \""),
            std::vector<std::string>{"line \"Reset\" unsupported. Performing \"Run\" instead"});
  EXPECT_EQ(session.flags.m_bRunRequest, 0);
  EXPECT_EQ(session.window.Stages(), std::vector<WorkerStage>{WorkerStage::ProgramStarted});
  board.Stop();
  const auto log = board.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().command, 'R');
  EXPECT_EQ(log.back().address, 0u);
}

// The worker's descriptor of the terminal behind `link`, or -1.
int DescriptorOf(const std::string& link) {
  std::error_code error;
  const auto terminal = std::filesystem::canonical(link, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error) == terminal) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

TEST(WorkerSession, UnattendedPortClosingErrorOpensNoBox) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "closes a descriptor under the running worker on purpose, which ThreadSanitizer "
                  "reports as the race it is";
#endif
  Board board({"--silent-from", "1"});
  ASSERT_TRUE(board.Started());
  Session session(board, WriteHex(board, "a.hex", kTwoPages));
  session.flags.m_nAutoMode = kAutoModeUnattended;
  session.Start();
  ASSERT_TRUE(session.window.WaitFor("line Ready @ 115200 baud n,8,1."));
  // Taking the descriptor away makes the next read fail and the port's
  // own close fail after it.
  const int descriptor = DescriptorOf(board.Link());
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(close(descriptor), 0);
  ASSERT_TRUE(session.WaitInactive());
  EXPECT_TRUE(session.window.Starting("box ").empty());
  EXPECT_EQ(session.window.Starting("unattended Port"),
            std::vector<std::string>{"unattended Port Closing Error."});
  EXPECT_EQ(session.window.Starting("end "), std::vector<std::string>{"end 4"});
}

TEST(WorkerSession, StoppingWhileProbingASilentLineIsPrompt) {
  Board board({"--silent-from", "1", "--noise", "?"});
  ASSERT_TRUE(board.Started());
  auto session = std::make_unique<Session>(board, WriteHex(board, "a.hex", kTwoPages));
  session->Start();
  ASSERT_TRUE(session->window.WaitFor("line ? received.Waiting for correct ID string."));
  const auto start = std::chrono::steady_clock::now();
  session.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// Four records, one per page, so each pass sends several packets.
const std::vector<HexRec> kFourPages = {{0x0000, Pattern(16, 1)},
                                        {0x0200, Pattern(16, 2)},
                                        {0x0400, Pattern(16, 3)},
                                        {0x0600, Pattern(16, 4)}};

struct StopCase {
  const char* name;
  std::vector<std::string> board;  // pelwick-devsim's options
  const char* stopAt;              // the window event after which Stop is pressed
  const char* stoppedLine;
  char unsent;  // a command that no packet may carry, or 0
};

// Stop pressed at each stage of an interactive job: the job ends at once
// with the line that says what the board holds, sends nothing more, reports
// no failure, and a new Start runs the job to its end.
TEST(WorkerSession, StopEndsTheJobAndSaysWhatTheBoardHolds) {
  const StopCase cases[] = {
      {"probing a board that never identifies",
       {"--silent-from", "1", "--noise", "?"},
       "line ? received.Waiting for correct ID string.",
       "line Stopped. The board was not changed.",
       'E'},
      {"erasing",
       {"--baud", "1200"},
       "pos 1",
       "line Stopped after erasing: nothing was written, the board holds no program.",
       'W'},
      {"writing",
       {"--baud", "1200"},
       "pos 16",
       "line Stopped while writing: the board holds part of the file, download it again.",
       'V'},
      {"verifying",
       {"--baud", "1200"},
       "line Verifying ... 64 bytes",
       "line Stopped while verifying: the file is written but not verified.",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(c.board);
    ASSERT_TRUE(board.Started());
    Session session(board, WriteHex(board, "a.hex", kFourPages));
    // On a slow line every packet takes a while.
    session.store.Update([](DownloadSettings& s) { s.Baud = "1200"; });
    session.Start();
    ASSERT_TRUE(session.window.WaitFor(c.stopAt));
    const auto pressed = std::chrono::steady_clock::now();
    session.flags.stop.Request();
    ASSERT_TRUE(session.WaitInactive());
    // At most the packet in flight is waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 500ms);
    const auto lines = session.window.Starting("line Stopped");
    EXPECT_EQ(lines, std::vector<std::string>{c.stoppedLine});
    EXPECT_TRUE(session.window.Starting("box ").empty());
    EXPECT_TRUE(session.window.Starting("end ").empty());
    EXPECT_TRUE(session.window.Starting("line Flash error.").empty());
    EXPECT_TRUE(session.window.Starting("line Flashing Complete.").empty());
    EXPECT_EQ(session.window.Stages(),
              (std::vector<WorkerStage>{WorkerStage::SessionOpened, WorkerStage::SessionEnded}));

    const auto log = board.Log();
    EXPECT_LT(log.size(), ExpectedPackets(kFourPages, JobShape().WithVerify()).size());
    for (const auto& packet : log) {
      EXPECT_NE(packet.command, c.unsent);
    }
    if (c.unsent == 'V') {
      // Start clears the stop: the next job runs to its end.
      session.Start();
      ASSERT_TRUE(session.window.WaitFor("line Flashing Complete."));
      ASSERT_TRUE(session.WaitInactive());
    }
  }
}

TEST(WorkerSession, UnattendedStopEndsTheRunWithItsOwnCode) {
  Board board({"--baud", "1200"});
  ASSERT_TRUE(board.Started());
  Session session(board, WriteHex(board, "a.hex", kFourPages));
  session.store.Update([](DownloadSettings& s) {
    s.Baud = "1200";
    s.Autorun = "Yes";
  });
  session.flags.m_nAutoMode = kAutoModeUnattended;
  session.Start();
  ASSERT_TRUE(session.window.WaitFor("pos 16"));
  session.flags.stop.Request();
  ASSERT_TRUE(session.WaitInactive());
  const std::string text =
      "Stopped while writing: the board holds part of the file, download it again.";
  EXPECT_EQ(session.window.Starting("end "), std::vector<std::string>{"end 130"});
  EXPECT_EQ(session.window.Starting("unattended "), std::vector<std::string>{"unattended " + text});
  EXPECT_EQ(session.window.Starting("line Stopped"), std::vector<std::string>{"line " + text});
  // A stopped job never starts the program it left half written.
  board.Stop();
  for (const auto& packet : board.Log()) {
    EXPECT_NE(packet.command, 'R');
  }
}

TEST(WorkerSession, RunOnAPortThatWillNotOpenShowsOneBoxAndFreesTheButton) {
  Board board;
  ASSERT_TRUE(board.Started());
  Session session(board, WriteHex(board, "a.hex", kTwoPages));
  session.store.Update([](DownloadSettings& s) { s.Port = "/nonexistent/ttyUSB9"; });
  session.RunButton();
  ASSERT_TRUE(session.WaitInactive());
  // Long enough for the old retry every 0.5 s to have shown more boxes.
  std::this_thread::sleep_for(1200ms);
  const auto boxes = session.window.Starting("box ");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes.front().find("/nonexistent/ttyUSB9"), std::string::npos) << boxes.front();
  EXPECT_EQ(session.flags.m_bRunRequest, 0);
  EXPECT_EQ(session.window.Stages(), std::vector<WorkerStage>{WorkerStage::RunNotOpened});
  EXPECT_TRUE(session.window.Starting("end ").empty());

  // Pressing Run again tries again, on purpose.
  session.RunButton();
  ASSERT_TRUE(session.WaitInactive());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(session.window.Starting("box ").size(), 2u);
}

// A Run step stopped while the board has not confirmed the Run command
// says so, rather than that the board was not changed: the job before it
// has written the program.
TEST(WorkerSession, StopDuringARunStepSaysTheProgramIsKept) {
  Board board({"--silent-from", "1", "--noise", "?"});
  ASSERT_TRUE(board.Started());
  Session session(board, WriteHex(board, "a.hex", kTwoPages));
  // At 300 baud the answer is waited for several seconds.
  session.store.Update([](DownloadSettings& s) { s.Baud = "300"; });
  session.RunButton();
  // The Run packet is on its way and no answer will come.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(session.flags.m_bRunRequest, 1);
  session.flags.stop.Request();
  ASSERT_TRUE(session.WaitInactive());
  EXPECT_TRUE(session.window.WaitFor("line " + StoppedText(BoardState::NotStarted)));
  EXPECT_TRUE(session.window.Starting("line Stopped. The board was not changed.").empty());
  EXPECT_TRUE(session.window.Starting("line Run Communications failure.").empty());
}

TEST(WorkerSession, StartPressedDuringARunStepIsNotLost) {
  // At 1200 baud the Run packet and its answer take 80 ms on the line.
  Board board({"--baud", "1200"});
  ASSERT_TRUE(board.Started());
  // A fresh board waits for a probe; talk to it once (a job that sends no
  // packet) so it parses packets.
  Session identify(board, WriteHex(board, "identify.hex", kTwoPages));
  identify.store.Update([](DownloadSettings& s) {
    s.Baud = "1200";
    s.Program = "No";
    s.Verify = "No";
  });
  identify.Start();
  ASSERT_TRUE(identify.window.WaitFor("line Flashing Complete."));
  ASSERT_TRUE(identify.WaitInactive());

  Session session(board, WriteHex(board, "a.hex", kTwoPages));
  session.store.Update([](DownloadSettings& s) { s.Baud = "1200"; });
  session.RunButton();
  std::this_thread::sleep_for(30ms);
  // Not yet done: a Start now used to be lost when the Run step ended.
  ASSERT_EQ(session.flags.m_bRunRequest, 1);
  session.Start();
  ASSERT_TRUE(session.window.WaitFor("line Running."));
  ASSERT_TRUE(session.window.WaitFor("line Ready @ 1200 baud n,8,1."));
  EXPECT_EQ(session.flags.m_bStarted, 1);
  session.flags.stop.Request();
  EXPECT_TRUE(session.WaitInactive());
}

}  // namespace

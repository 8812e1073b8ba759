// The worker in this process, driven as the desktop window drives it
// (interactive mode unless a test says otherwise), against the simulated
// board; the window records what the worker does to it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "e2e/cli_job.h"
#include "engine/serial_thread.h"

namespace {

using namespace std::chrono_literals;

class RecordingWindow : public LoaderWindow {
 public:
  void AddStatusLine(const std::string& text) override { Record("line " + text); }
  void SetProgressRange(int upper) override { Record("range " + std::to_string(upper)); }
  void SetProgressPos(int pos) override { Record("pos " + std::to_string(pos)); }
  void EnableControl(int id, bool on) override {
    std::lock_guard lock(mutex_);
    controls_[id] = on;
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
  std::map<int, bool> Controls() {
    std::lock_guard lock(mutex_);
    return controls_;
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
  std::map<int, bool> controls_;
};

struct Session {
  explicit Session(Board& board, const std::string& hex, std::int32_t address = 0)
      : store(Settings(board, hex, address)), worker(flags, window, store) {
    flags.SetFilePath(hex);
  }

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
    flags.m_bFlashRequest = 0;
    flags.m_bStarted = 1;
    flags.m_bActive = 1;
    flags.m_bProbe = 1;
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
  EXPECT_EQ(session.window.Controls(),
            (std::map<int, bool>{
                {IDC_FLASH, false}, {IDC_START, true}, {IDC_RESET, true}, {IDC_CONFIGURE, true}}));
}

TEST(WorkerSession, InteractiveFailureShowsABoxAndNoEndCode) {
  Board board({"--refuse", "W:2"});
  ASSERT_TRUE(board.Started());
  Session session(board, WriteHex(board, "a.hex", kTwoPages));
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
  EXPECT_EQ(session.window.Controls().at(IDC_START), true);
  board.Stop();
  EXPECT_TRUE(board.Log().empty());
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
  // A fresh board waits for a probe; talk to it once so it parses packets.
  Session identify(board, WriteHex(board, "a.hex", kTwoPages));
  identify.store.Update([](DownloadSettings& s) {
    s.Program = "No";
    s.Verify = "No";
  });
  identify.Start();
  ASSERT_TRUE(identify.window.WaitFor("line Flashing Complete."));

  Session session(board, WriteHex(board, "a.hex", kTwoPages), 1);
  session.RunButton();
  ASSERT_TRUE(session.window.WaitFor("line Running."));
  ASSERT_TRUE(session.WaitInactive());
  EXPECT_EQ(session.window.Starting("line \""),
            std::vector<std::string>{"line \"Reset\" unsupported. Performing \"Run\" instead"});
  EXPECT_EQ(session.flags.m_bRunRequest, 0);
  EXPECT_EQ(session.window.Controls().at(IDC_RESET), false);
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
  session.flags.m_nAutoMode = 1;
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

}  // namespace

/*
 * Drives a CSerialPort over a pseudo-terminal while the test plays the device at the other end
 * through PtyPeer. The tests write bytes on one side, check them on the other, and time the calls
 * against the bounds expected of reads and writes. Forked children stand in for other programs
 * competing for the same port. The last test combines a signal handler, two global flags and /proc
 * to bring a byte and a stop request together inside one interrupted wait, so its steps must keep
 * their order.
 */
#include "serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "serial/stop_request.h"
#include "support/bytes.h"
#include "support/descriptors.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace {

// GoogleTest builds a new fixture for each test, so every test gets its own terminal and no
// settings, locks or unread bytes pass from one to the next.
class SerialPortTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with an empty path.
  void SetUp() override { ASSERT_FALSE(peer_.TerminalPath().empty()); }

  // Reads up to `n` bytes and returns just the `got` that came. The buffer has one byte more than
  // asked for because Read puts a NUL behind the data, which for a full read lands at index `n`.
  std::string ReadAll(CSerialPort& port, std::uint32_t n, std::uint32_t& got, int& result) {
    std::vector<std::uint8_t> buffer(n + 1, 0xAA);
    result = port.Read(buffer.data(), n, got);
    return std::string(buffer.begin(), buffer.begin() + got);
  }

  PtyPeer peer_;
};

// The descriptor of this process open on `path`, or -1.
int DescriptorOn(const std::string& path) {
  // Each entry in /proc/self/fd is a link to what the descriptor has open. An entry that can't be
  // read sets `error` and gives an empty path, which matches nothing, instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

// Whether thread `tid` of this process is inside the system call `number`.
bool InSystemCall(pid_t tid, long number) {
  // The kernel's line starts with the call's number while the thread is blocked in one. For a
  // running thread it is the word "running", so the extraction fails and the answer is false.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long current = -1;
  return (in >> current) && current == number;
}

// Holds the thread it interrupts until released, so that a test can make
// things happen while that thread's system call is cut short.
std::atomic<bool> heldInHandler{false};
std::atomic<bool> releaseHandler{false};
// Runs on the interrupted thread, so that thread can't return to its own code until
// `releaseHandler` is set. It sleeps 1 ms a turn with nanosleep, which is allowed in a signal
// handler.
void HoldingHandler(int) {
  heldInHandler = true;
  while (!releaseHandler) {
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

TEST(MapPortNameTest, MapsWindowsNamesDeviceNamesAndPaths) {
  // A COM number counts from 1 and ttyS from 0, so COM31 gives ttyS30, in either case of letters.
  // COM0, COM01 and COM1x are not taken as such numbers and become plain names under /dev, while a
  // name with a slash stays as it is.
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},      {"COM31", "/dev/ttyS30"},     {"ttyUSB0", "/dev/ttyUSB0"},
      {"ttyACM3", "/dev/ttyACM3"}, {"/dev/pts/7", "/dev/pts/7"}, {"./board", "./board"},
      {"COM0", "/dev/COM0"},       {"COM", "/dev/COM"},          {"COM1x", "/dev/COM1x"},
      {"COM01", "/dev/COM01"},     {"com3", "/dev/ttyS2"},       {"Com12", "/dev/ttyS11"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapPortName(c.name), c.path) << c.name;
}

TEST_F(SerialPortTest, SecondOpenFailsAndTheOpenPortKeepsWorking) {
  CSerialPort port;
  ASSERT_EQ(port.Open(peer_.TerminalPath(), "9600"), 1);
  EXPECT_EQ(port.IsOpen(), 1);
  // Opening an object that is already open is refused, and the refusal must not close or disturb
  // the connection it has.
  EXPECT_EQ(port.Open(peer_.TerminalPath(), "9600"), 0);
  EXPECT_EQ(port.IsOpen(), 1);

  std::uint32_t written = 0;
  const std::uint8_t out[] = {0x08, 0x07};
  port.Write(out, 2, written);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(peer_.Read(2, std::chrono::seconds(2)), (std::vector<std::uint8_t>{0x08, 0x07}));

  peer_.Write(Bytes("ok"));
  std::uint32_t got = 0;
  int result = 0;
  EXPECT_EQ(ReadAll(port, 2, got, result), "ok");
  EXPECT_EQ(result, 1);
}

TEST_F(SerialPortTest, CloseGivesOneOnlyForAnOpenPort) {
  CSerialPort port;
  std::vector<std::string> messages;
  port.SetMessageHandler([&messages](const std::string& m) { messages.push_back(m); });
  EXPECT_EQ(port.Close(), 0);
  ASSERT_EQ(port.Open(peer_.TerminalPath(), "9600"), 1);
  EXPECT_EQ(port.Close(), 1);
  EXPECT_EQ(port.IsOpen(), 0);
  EXPECT_EQ(port.Close(), 0);
  // Closing a port that isn't open is told by the result 0 alone, not through the message handler.
  EXPECT_TRUE(messages.empty());
  // Closed for real: it can be opened again.
  EXPECT_EQ(port.Open(peer_.TerminalPath(), "9600"), 1);
}

TEST_F(SerialPortTest, SilentReadEndsAfterTheTotalTimeOut) {
  const struct {
    const char* baud;
    std::uint32_t n;
    // The divisions are whole-number ones: 24 bytes at 9600 baud give 24 × (0 + 1) + 208 + 1 = 233
    // ms, and one byte at 115200 gives 1 + 17 + 1 = 19 ms.
    double ms;  // n × (2000 / baud + 1) + 2000000 / baud + 1
  } cases[] = {
      {"9600", 24, 233}, {"9600", 1, 210}, {"19200", 1, 106}, {"38400", 1, 54}, {"115200", 1, 19},
  };
  for (const auto& c : cases) {
    CSerialPort port;
    ASSERT_EQ(port.Open(peer_.TerminalPath(), c.baud), 1);
    std::vector<std::uint8_t> buffer(c.n + 1, 0xAA);
    // Starts at a value no read here could give, so the check for 0 shows that Read sets the count
    // itself.
    std::uint32_t got = 99;
    const auto start = TestClock::now();
    EXPECT_EQ(port.Read(buffer.data(), c.n, got), 1) << c.baud;
    const double elapsed = MillisecondsSince(start);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(elapsed, c.ms) << c.baud << " baud, " << c.n << " bytes";
    EXPECT_LT(elapsed, c.ms + 400) << c.baud << " baud, " << c.n << " bytes";
  }
}

TEST_F(SerialPortTest, PartialReadGivesItsBytesWithANulBehind) {
  CSerialPort port;
  ASSERT_EQ(port.Open(peer_.TerminalPath(), "9600"), 1);
  peer_.Write(Bytes("TOLM3107 Rev.  I 3 ab"));  // 21 of the 24 bytes asked for
  std::vector<std::uint8_t> buffer(25, 0xAA);
  std::uint32_t got = 0;
  const auto start = TestClock::now();
  EXPECT_EQ(port.Read(buffer.data(), 24, got), 1);
  // Bytes that stop coming don't end the read early: it waits out the whole 233 ms for the three
  // that are missing.
  EXPECT_GE(MillisecondsSince(start), 233);
  ASSERT_EQ(got, 21u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 21), "TOLM3107 Rev.  I 3 ab");
  EXPECT_EQ(buffer[21], 0);
  // Only one NUL is written, right behind the data; the rest of the buffer keeps its fill.
  EXPECT_EQ(buffer[22], 0xAA);
}

TEST_F(SerialPortTest, ReadReturnsAsSoonAsAllBytesCame) {
  CSerialPort port;
  ASSERT_EQ(port.Open(peer_.TerminalPath(), "1200"), 1);  // time-out 24 × 2 + 1667 ms
  // Taken before the device starts: its sleeps may begin before this thread
  // runs again.
  const auto start = TestClock::now();
  std::thread device([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer_.Write(Bytes("0123456789"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer_.Write(Bytes("abcdefghijklmn"));
  });
  std::uint32_t got = 0;
  int result = 0;
  const std::string text = ReadAll(port, 24, got, result);
  const double elapsed = MillisecondsSince(start);
  device.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text, "0123456789abcdefghijklmn");
  EXPECT_GE(elapsed, 100);
  // Well under the time-out of 48 + 1667 = 1715 ms, so only a read that ended on its last byte can
  // pass.
  EXPECT_LT(elapsed, 1200);
}

TEST_F(SerialPortTest, PurgeDropsWhatItsFlagsName) {
  const struct {
    std::uint32_t flags;
    // Input is dropped in the three cases that have bit 0x08 set and kept for 0x05, which lacks
    // it.
    bool inputKept;
  } cases[] = {{0x0F, false}, {0x0A, false}, {0x08, false}, {0x05, true}};
  for (const auto& c : cases) {
    CSerialPort port;
    ASSERT_EQ(port.Open(peer_.TerminalPath(), "115200"), 1);
    peer_.Write(Bytes("stale"));
    // The bytes must have reached the terminal before the purge.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.Purge(c.flags);
    peer_.Write(Bytes("new"));
    std::uint32_t got = 0;
    int result = 0;
    // With the input kept, "stalenew" is exactly the 8 bytes asked for. Otherwise the 3 bytes of
    // "new" come back when the time-out ends.
    EXPECT_EQ(ReadAll(port, 8, got, result), c.inputKept ? "stalenew" : "new")
        << "flags " << c.flags;
  }
}

TEST_F(SerialPortTest, OpenSetsRaw8N1WithoutFlowControlAtTheBaudRate) {
  const struct {
    // The text is read as a number, so "019200" with its leading zero sets 19200 baud.
    const char* baud;
    speed_t speed;
  } cases[] = {{"9600", B9600}, {"115200", B115200}, {"019200", B19200}, {"50", B50}};
  for (const auto& c : cases) {
    // Start from a cooked terminal, as a fresh one is.
    const int probe = open(peer_.TerminalPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    termios cooked{};
    tcgetattr(probe, &cooked);
    // Turns on settings that Open has to clear, so the checks below can't pass just because the
    // terminal started out that way.
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= IXON | ICRNL;
    cooked.c_cflag |= PARENB;
    tcsetattr(probe, TCSANOW, &cooked);

    CSerialPort port;
    ASSERT_EQ(port.Open(peer_.TerminalPath(), c.baud), 1) << c.baud;
    termios tio{};
    // The settings belong to the terminal, not to a descriptor, so the probe sees what Open set
    // through its own.
    ASSERT_EQ(tcgetattr(probe, &tio), 0);
    close(probe);
    EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.baud;
    EXPECT_EQ(cfgetispeed(&tio), c.speed) << c.baud;
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  }
}

TEST_F(SerialPortTest, SecondOpenerIsRefusedWhileTheFirstKeepsWorking) {
  CSerialPort first;
  ASSERT_EQ(first.Open(peer_.TerminalPath(), "9600"), 1);

  CSerialPort second;
  EXPECT_EQ(second.Open(peer_.TerminalPath(), "9600"), 0);
  EXPECT_EQ(second.IsOpen(), 0);

  // Another program.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CSerialPort other;
    // Reports through the exit status, 0 meaning refused. _exit skips the destructors, so the
    // child's copies of `first` and the peer are never torn down.
    _exit(other.Open(peer_.TerminalPath(), "9600") == 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process could open the port";

  peer_.Write(Bytes("still"));
  std::uint32_t got = 0;
  int result = 0;
  EXPECT_EQ(ReadAll(first, 5, got, result), "still");

  // Once the first lets go, the port is free again.
  EXPECT_EQ(first.Close(), 1);
  EXPECT_EQ(second.Open(peer_.TerminalPath(), "9600"), 1);
}

TEST_F(SerialPortTest, PortHeldByAnotherProgramIsRefused) {
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // The child must drop its own copy of the write end, or the poll below would not see the
    // parent close the last one.
    close(release[1]);
    CSerialPort holder;
    const char ok = holder.Open(peer_.TerminalPath(), "9600") == 1 ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    // Holds the port until the parent closes its end of the pipe (or dies).
    pollfd pfd{release[0], POLLIN, 0};
    poll(&pfd, 1, 10000);
    _exit(0);
  }
  // With the parent's copy closed, a child that dies without answering ends the wait at once
  // instead of after 10 seconds.
  close(ready[1]);
  close(release[0]);
  char ok = 0;
  pollfd pfd{ready[0], POLLIN, 0};
  const bool answered = poll(&pfd, 1, 10000) == 1 && read(ready[0], &ok, 1) == 1;
  close(ready[0]);

  CSerialPort port;
  // The result is only kept here and checked after the child has been let go and reaped, so a
  // failed check can't leave it behind.
  const int whileHeld = port.Open(peer_.TerminalPath(), "9600");
  close(release[1]);
  int status = 0;
  waitpid(child, &status, 0);

  ASSERT_TRUE(answered);
  ASSERT_EQ(ok, '1');
  EXPECT_EQ(whileHeld, 0);
  EXPECT_EQ(port.IsOpen(), 0);
  // The other program has ended: the port is free.
  EXPECT_EQ(port.Open(peer_.TerminalPath(), "9600"), 1);
}

TEST_F(SerialPortTest, BadNamesAndBaudsFailAndLeaveNothingOpen) {
  TempDir dir;
  const std::string plainFile = dir.File("not-a-terminal");
  std::ofstream(plainFile) << "x";
  const std::string good = peer_.TerminalPath();
  const struct {
    std::string name;
    std::string baud;
  } cases[] = {
      {"", "9600"},
      {"/nonexistent/ttyX", "9600"},
      {"ttyPELWICKNONE", "9600"},
      {"COM200", "9600"},
      {std::string(600, 'x'), "9600"},
      {"/" + std::string(5000, 'y'), "9600"},
      {plainFile, "9600"},
      {"/dev/null", "9600"},
      {dir.Path(), "9600"},
      {good, "0"},
      {good, ""},
      {good, "abc"},
      {good, "12345"},
      {good, "-9600"},
      {good, "+9600"},
      {good, " 9600"},
      {good, "9600 "},
      {good, "9600baud"},
      {good, "96.00"},
      {good, "99999999999999999999"},
  };
  // Counted once before all cases, so a descriptor leaked by any failed open shows as a
  // difference.
  const int before = OpenDescriptorCount();
  CSerialPort port;
  for (const auto& c : cases) {
    EXPECT_EQ(port.Open(c.name, c.baud), 0)
        << "'" << c.name.substr(0, 40) << "' '" << c.baud << "'";
    EXPECT_EQ(port.IsOpen(), 0);
    EXPECT_EQ(OpenDescriptorCount(), before) << c.name.substr(0, 40) << " " << c.baud;
  }
  // None of them poisoned the object.
  EXPECT_EQ(port.Open(good, "9600"), 1);
}

TEST_F(SerialPortTest, ReadAfterThePeerClosesFailsInsteadOfTimingOut) {
  CSerialPort port;
  ASSERT_EQ(port.Open(peer_.TerminalPath(), "1200"), 1);  // a 1.7 s read time-out
  peer_.CloseMaster();

  const auto start = TestClock::now();
  std::vector<std::uint8_t> buffer(25);
  std::uint32_t got = 99;
  EXPECT_EQ(port.Read(buffer.data(), 24, got), 0);
  EXPECT_EQ(got, 0u);
  std::uint8_t byte = 0;
  got = 99;
  port.ReadByte(byte, got);
  EXPECT_EQ(got, 0u);
  // Both reads together stay below a single 1.7 s time-out, so neither of them waited for it.
  EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(SerialPortTest, WriteToAStoppedLineEndsAtItsBound) {
  CSerialPort port;
  ASSERT_EQ(port.Open(peer_.TerminalPath(), "115200"), 1);
  // Suspend the terminal's output, as a line held by flow control would be.
  const int control = open(peer_.TerminalPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(control, 0);
  // The terminal now takes no output, so Write can make no progress and has to give up by itself.
  ASSERT_EQ(tcflow(control, TCOOFF), 0);

  const std::uint8_t packet[16] = {};
  std::uint32_t written = 99;
  const auto start = TestClock::now();
  port.Write(packet, 16, written);
  const double elapsed = MillisecondsSince(start);
  tcflow(control, TCOON);
  close(control);
  EXPECT_EQ(written, 0u);
  // The bound is 10 ms a byte plus 5 seconds, 5160 ms for 16 bytes; the line below allows 3
  // seconds more for a busy machine.
  EXPECT_GE(elapsed, 10.0 * 16 + 5000);
  EXPECT_LT(elapsed, 10.0 * 16 + 5000 + 3000);
}

// A stop that ends a read's wait at the moment its byte came still gives
// the byte: it is the board's answer to a packet that went out, and tells
// what the board took.
TEST_F(SerialPortTest, AStopEndingAWaitStillGivesTheByteThatCame) {
  CSerialPort port;
  ASSERT_EQ(port.Open(peer_.TerminalPath(), "1200"), 1);  // a 1.7 s read time-out
  StopRequest stop;
  port.SetStopRequest(&stop);
  // A descriptor on the terminal side, used further down to ask how many bytes wait there without
  // taking them.
  const int terminal = DescriptorOn(peer_.TerminalPath());
  ASSERT_GE(terminal, 0);

  struct sigaction held {};
  held.sa_handler = HoldingHandler;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &held, &before), 0);
  // The flags are global, so they are reset in case this test runs more than once in a process.
  heldInHandler = false;
  releaseHandler = false;

  std::atomic<pid_t> readerTid{0};
  std::uint8_t byte = 0;
  std::uint32_t got = 99;
  bool result = false;
  std::thread reader([&] {
    readerTid = static_cast<pid_t>(syscall(SYS_gettid));
    result =
        port.ReadByteBy(byte, got, std::chrono::steady_clock::now() + std::chrono::seconds(20));
  });
  // The reader waits in ppoll for a byte; the signal then holds it there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((readerTid == 0 || !InSystemCall(readerTid, SYS_ppoll)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(InSystemCall(readerTid, SYS_ppoll));
  // Aimed at the reader's thread, since a signal sent to the process could be handled by any
  // thread.
  pthread_kill(reader.native_handle(), SIGUSR1);
  while (!heldInHandler && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Meanwhile the answer comes and the stop is asked for.
  peer_.Write({0x06});
  int queued = 0;
  // A byte written to the peer may take a moment to reach the terminal's input queue, so this
  // waits until it is counted there.
  while (ioctl(terminal, FIONREAD, &queued) == 0 && queued == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The byte is queued and the stop requested before the handler is released, so the reader finds
  // both when its cut-short ppoll returns.
  stop.Request();
  releaseHandler = true;
  reader.join();
  sigaction(SIGUSR1, &before, nullptr);

  EXPECT_EQ(queued, 1);
  EXPECT_TRUE(result);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(byte, 0x06);
  // `stop` was declared after `port` and is destroyed first, so the port must let go of the
  // pointer here.
  port.SetStopRequest(nullptr);
}

}  // namespace

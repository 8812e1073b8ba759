// Each reason an open fails for, reached on real files, terminals and
// processes, with the text the user reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "serial/serial_port.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A child process that holds `path` open read-write, without a lock, as a
// terminal program or `cat` does; killed with the object.
class PlainHolder {
 public:
  explicit PlainHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
      const char result = fd >= 0 ? 'y' : 'n';
      (void)!write(ready[1], &result, 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char result = 0;
    opened_ = read(ready[0], &result, 1) == 1 && result == 'y';
    close(ready[0]);
  }
  ~PlainHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Opened() const { return opened_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool opened_ = false;
};

TEST(OpenFailureTest, MissingDeviceNamesItAndTheSerialPortsThatExist) {
  TempDir dir;
  CSerialPort port;
  EXPECT_EQ(port.Open(dir.File("no-tty"), "9600"), 0);
  const OpenFailure& failure = port.LastOpenFailure();
  EXPECT_EQ(failure.kind, OpenFailureKind::NoSuchDevice);
  EXPECT_EQ(failure.device, dir.File("no-tty"));
  const std::string text = failure.Text();
  EXPECT_EQ(text.rfind("Can not open COM port. " + dir.File("no-tty") + ": no such device.", 0), 0u)
      << text;
  EXPECT_TRUE(Contains(text, "Serial ports here:") || Contains(text, "no serial port")) << text;

  // A short name maps to /dev.
  EXPECT_EQ(port.Open("ttyUSB-none", "9600"), 0);
  EXPECT_EQ(port.LastOpenFailure().kind, OpenFailureKind::NoSuchDevice);
  EXPECT_EQ(port.LastOpenFailure().device, "/dev/ttyUSB-none");
}

TEST(OpenFailureTest, RegularFileAndFolderAreNoSerialDevices) {
  TempDir dir;
  std::ofstream(dir.File("plain.txt")) << "not a port\n";
  for (const std::string& path : {dir.File("plain.txt"), dir.Path()}) {
    CSerialPort port;
    EXPECT_EQ(port.Open(path, "9600"), 0) << path;
    EXPECT_EQ(port.LastOpenFailure().kind, OpenFailureKind::NotSerialDevice) << path;
    EXPECT_EQ(port.LastOpenFailure().Text(),
              "Can not open COM port. " + path + ": not a serial device.");
  }
}

TEST(OpenFailureTest, BaudRateTheSystemCannotSet) {
  PtyPeer peer;
  for (const char* baud : {"12345", "0", "-9600", "fast", ""}) {
    CSerialPort port;
    EXPECT_EQ(port.Open(peer.TerminalPath(), baud), 0) << baud;
    EXPECT_EQ(port.LastOpenFailure().kind, OpenFailureKind::BaudNotSupported) << baud;
    EXPECT_TRUE(Contains(port.LastOpenFailure().Text(), std::string("the baud rate \"") + baud +
                                                            "\" is not one this system can set"))
        << port.LastOpenFailure().Text();
  }
  // The reason of a failure does not outlive a later success.
  CSerialPort port;
  ASSERT_EQ(port.Open(peer.TerminalPath(), "115200"), 1);
  EXPECT_EQ(port.LastOpenFailure().kind, OpenFailureKind::None);
}

TEST(OpenFailureTest, PortLockedByAnotherOpener) {
  PtyPeer peer;
  CSerialPort holder;
  ASSERT_EQ(holder.Open(peer.TerminalPath(), "9600"), 1);
  CSerialPort second;
  EXPECT_EQ(second.Open(peer.TerminalPath(), "9600"), 0);
  EXPECT_EQ(second.LastOpenFailure().kind, OpenFailureKind::InUse);
  // The holder is this very process, which the search leaves out.
  EXPECT_EQ(second.LastOpenFailure().Text(), "Can not open COM port. " + peer.TerminalPath() +
                                                 ": in use by another program. Close it and try "
                                                 "again.");
  EXPECT_EQ(holder.Open(peer.TerminalPath(), "9600"), 0);
  EXPECT_EQ(holder.LastOpenFailure().kind, OpenFailureKind::AlreadyOpen);
}

// A program that holds the terminal without any lock would take the
// board's answers: it is found, named, and the port is not used.
TEST(OpenFailureTest, ProgramHoldingThePortWithoutALockIsFound) {
  PtyPeer peer;
  PlainHolder holder(peer.TerminalPath());
  ASSERT_TRUE(holder.Opened());
  CSerialPort port;
  EXPECT_EQ(port.Open(peer.TerminalPath(), "9600"), 0);
  const OpenFailure& failure = port.LastOpenFailure();
  EXPECT_EQ(failure.kind, OpenFailureKind::InUse);
  ASSERT_EQ(failure.users.size(), 1u);
  EXPECT_EQ(failure.users[0].pid, holder.Pid());
  EXPECT_TRUE(Contains(failure.Text(), "(pid " + std::to_string(holder.Pid()) + ")"))
      << failure.Text();
  EXPECT_EQ(port.IsOpen(), 0);
}

// The terminal made unreadable, opened by a user who does not own it.
TEST(OpenFailureTest, PermissionDeniedNamesTheGroupToJoin) {
  PtyPeer peer;
  ASSERT_EQ(chmod(peer.TerminalPath().c_str(), 0), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Root opens anything: the child gives up root first when it has it.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    CSerialPort port;
    const std::string text = port.Open(peer.TerminalPath(), "9600") == 1
                                 ? "opened"
                                 : std::to_string(static_cast<int>(port.LastOpenFailure().kind)) +
                                       " " + port.LastOpenFailure().Text();
    (void)!write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become uid 65534";
  struct stat info {};
  ASSERT_EQ(stat(peer.TerminalPath().c_str(), &info), 0);
  const std::string expected = std::to_string(static_cast<int>(OpenFailureKind::PermissionDenied)) +
                               " Can not open COM port. " + peer.TerminalPath() +
                               ": permission denied.";
  EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
  // A pseudo-terminal belongs to the group tty (or the user's own group).
  EXPECT_TRUE(Contains(text, "\"sudo adduser $USER ")) << text;
}

}  // namespace

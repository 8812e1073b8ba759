// The serial line fails: no such port, a port in use, a board that never
// answers, a board that vanishes mid-job. pelwick-cli ends with 4 and says
// why, in bounded time.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "e2e/cli_job.h"
#include "serial/port_users.h"
#include "serial/serial_port.h"

namespace {

using namespace std::chrono_literals;

const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";

const std::vector<HexRec> kOnePage = {{0x0000, Pattern(16, 1)}};

std::vector<std::string> CliArgs(const std::string& dir, const std::string& hex,
                                 const std::string& port, const std::string& baud) {
  return {kCli, dir + "/run", "af=" + hex, "aa=y", "cp=" + port, "cb=" + baud, "fv=y", "rr=n"};
}

TEST(CliPort, MissingPort) {
  TempDir dir;
  WriteFile(dir.Path() + "/a.hex", HexText(kOnePage));
  const auto run =
      RunProgram(CliArgs(dir.Path(), dir.Path() + "/a.hex", dir.Path() + "/no-tty", "115200"));
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("Can not open COM port. " + dir.Path() + "/no-tty: no such device."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("Ready @"), std::string::npos) << run.out;
}

TEST(CliPort, BaudTheSystemCannotSet) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", kOnePage);
  const auto run = RunProgram(CliArgs(board.Dir(), hex, board.Link(), "12345"));
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("Can not open COM port. " + board.Link() +
                         ": the baud rate \"12345\" is not one this system can set"),
            std::string::npos)
      << run.err;
}

TEST(CliPort, PortInUseByAnotherProgram) {
  Board board;
  ASSERT_TRUE(board.Started());
  CSerialPort holder;
  ASSERT_EQ(holder.Open(board.Link(), "115200"), 1);
  const auto run = RunCli(board, WriteHex(board, "a.hex", kOnePage), {"fv=y", "rr=n"});
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  // The holder is this test program.
  EXPECT_NE(run.err.find("Can not open COM port. " + board.Link() + ": in use by "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << run.err;
  EXPECT_TRUE(board.Log().empty());
}

// A plain program (no lock) that holds the board's terminal would eat its
// answers: the job does not start.
TEST(CliPort, PortHeldWithoutALockByAPlainProgram) {
  Board board;
  ASSERT_TRUE(board.Started());
  Program holder({"/bin/sh", "-c", "exec sleep 30 <>" + board.Link()});
  ASSERT_TRUE(holder.Started());
  // Until the shell has opened the terminal and become sleep.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto holders = FindPortUsers(board.Link());
  while ((holders.empty() || holders[0].name != "sleep") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    holders = FindPortUsers(board.Link());
  }
  ASSERT_EQ(holders.size(), 1u);
  const auto run = RunCli(board, WriteHex(board, "a.hex", kOnePage), {"fv=y", "rr=n"});
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("Can not open COM port. " + board.Link() + ": in use by sleep (pid "),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(board.Log().empty());
}

// A terminal whose other side never answers: the wait for the ID string
// ends after the time limit the environment sets.
TEST(CliPort, BoardThatNeverAnswers) {
  TempDir dir;
  int master = -1;
  int slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  WriteFile(dir.Path() + "/a.hex", HexText(kOnePage));
  // Drain the probe bytes so the line never fills up.
  std::atomic<bool> done{false};
  std::thread drain([&] {
    char buffer[256];
    fcntl(master, F_SETFL, O_NONBLOCK);
    while (!done) {
      while (read(master, buffer, sizeof buffer) > 0) {
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto run = RunProgram(CliArgs(dir.Path(), dir.Path() + "/a.hex", name, "115200"),
                              {"PELWICK_PROBE_TIMEOUT=1"}, 30s);
  done = true;
  drain.join();
  close(master);
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_GE(run.took, 1s);
  EXPECT_LT(run.took, 20s);
  EXPECT_TRUE(HasLinesInOrder(run.out, {"Ready @ 115200 baud n,8,1."})) << run.out;
  EXPECT_NE(run.err.find(std::string("No ID string from the board on ") + name + " within 1 s"),
            std::string::npos)
      << run.err;
}

// The device disappears while the job writes: the line fails, which is a
// port failure, not a refusal by the board.
TEST(CliPort, DeviceVanishesMidJob) {
  Board board({"--baud", "9600"});
  ASSERT_TRUE(board.Started());
  std::vector<HexRec> records;
  for (std::uint32_t i = 0; i < 400; ++i) {
    records.push_back({i * 16, Pattern(16, static_cast<std::uint8_t>(i))});
  }
  Program cli({kCli, board.Dir() + "/run", "af=" + WriteHex(board, "big.hex", records), "aa=y",
               "cp=" + board.Link(), "cb=9600", "fv=y", "rr=n"});
  ASSERT_TRUE(cli.Started());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  auto writes = [&] {
    std::size_t n = 0;
    for (const auto& packet : board.Log()) {
      n += packet.command == 'W' ? 1 : 0;
    }
    return n;
  };
  while (writes() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(writes(), 3u) << "the job never got to its writes";
  board.Kill();
  const auto run = cli.Finish(30s);
  ASSERT_FALSE(run.timedOut) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("Can not read COM port."), std::string::npos) << run.err;
  EXPECT_TRUE(HasLinesInOrder(run.out, {"Flash error."})) << run.out;
}

}  // namespace

// The stop request ends the serial port's waits at once, whoever sets it,
// and only while it is set.
#include "serial/stop_request.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "serial/serial_port.h"
#include "support/bytes.h"
#include "support/pty_peer.h"
#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;

// Far longer than the stop may take, far shorter than the waits stopped.
constexpr double kPromptMs = 500;

// A port on a pseudo-terminal whose device side never reads or answers.
class StoppedWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(peer_.TerminalPath().empty());
    // At 300 baud one silent byte is waited for 6.7 s.
    ASSERT_EQ(port_.Open(peer_.TerminalPath(), "300"), 1);
    port_.SetStopRequest(&stop_);
  }

  // Runs `wait` while another thread requests the stop after `after`; gives
  // how long the wait took.
  template <typename Wait>
  double StopDuring(Wait wait, std::chrono::milliseconds after = 100ms) {
    const auto start = TestClock::now();
    std::thread stopper([&] {
      std::this_thread::sleep_for(after);
      stop_.Request();
    });
    wait();
    const double took = MillisecondsSince(start);
    stopper.join();
    return took;
  }

  PtyPeer peer_;
  StopRequest stop_;
  CSerialPort port_;
};

TEST_F(StoppedWaitTest, ReadAndWriteEndWhenAnotherThreadStops) {
  std::uint8_t buffer[2] = {};
  std::uint32_t got = 7;
  int result = 0;
  const double readMs = StopDuring([&] { result = port_.Read(buffer, 1, got); });
  EXPECT_LT(readMs, kPromptMs);
  // A stopped read is not a failed one: it gives what came, here nothing.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(got, 0u);

  stop_.Clear();
  got = 7;
  const double byteMs = StopDuring([&] { port_.ReadByte(buffer[0], got); });
  EXPECT_LT(byteMs, kPromptMs);
  EXPECT_EQ(got, 0u);

  // Far more than the terminal holds while nobody reads the other side:
  // without the stop this write would wait 650 s.
  stop_.Clear();
  const std::vector<std::uint8_t> flood(std::size_t{64} * 1024, 0x55);
  std::uint32_t written = 0;
  const double writeMs = StopDuring(
      [&] { port_.Write(flood.data(), static_cast<std::uint32_t>(flood.size()), written); });
  EXPECT_LT(writeMs, kPromptMs);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, flood.size());
}

TEST_F(StoppedWaitTest, ASetRequestEndsEveryWaitUntilCleared) {
  stop_.Request();
  stop_.Request();  // a second request changes nothing
  EXPECT_TRUE(stop_.Requested());
  EXPECT_TRUE(port_.StopRequested());

  // What already came is still delivered.
  peer_.Write(Bytes("ab"));
  std::this_thread::sleep_for(50ms);
  std::uint8_t buffer[4] = {};
  std::uint32_t got = 0;
  auto start = TestClock::now();
  EXPECT_EQ(port_.Read(buffer, 3, got), 1);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "ab");
  port_.ReadByte(buffer[0], got);
  EXPECT_EQ(got, 0u);
  EXPECT_LT(MillisecondsSince(start), kPromptMs);

  // Cleared, the port waits its time-out again: at 9600 baud one byte is
  // waited for 210 ms.
  stop_.Clear();
  EXPECT_FALSE(stop_.Requested());
  EXPECT_FALSE(port_.StopRequested());
  port_.Close();
  ASSERT_EQ(port_.Open(peer_.TerminalPath(), "9600"), 1);
  start = TestClock::now();
  port_.ReadByte(buffer[0], got);
  EXPECT_EQ(got, 0u);
  EXPECT_GE(MillisecondsSince(start), 200);

  // A byte that comes while nothing is requested is read as usual.
  peer_.Write(Bytes("z"));
  port_.ReadByte(buffer[0], got);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(buffer[0], 'z');
}

}  // namespace

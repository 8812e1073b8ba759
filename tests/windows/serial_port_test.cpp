// CSerialPort's Windows side on two COM ports wired to each other (under
// wine, two pseudo-terminals that socat joins). The ports are named by
// PELWICK_TEST_COM_A and PELWICK_TEST_COM_B.
#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class WindowsSerialPortTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* a = std::getenv("PELWICK_TEST_COM_A");
    const char* b = std::getenv("PELWICK_TEST_COM_B");
    if (a == nullptr || b == nullptr) GTEST_SKIP() << "no COM port pair named";
    portA_ = a;
    portB_ = b;
  }

  // Reads n bytes within at most `wait`, in as many reads as it takes.
  static std::string ReadUpTo(CSerialPort& port, std::uint32_t n, std::chrono::milliseconds wait) {
    std::string got;
    const auto deadline = Clock::now() + wait;
    while (got.size() < n && Clock::now() < deadline) {
      std::uint8_t buffer[256];
      std::uint32_t count = 0;
      if (port.Read(buffer, n - static_cast<std::uint32_t>(got.size()), count) != 1) break;
      got.append(reinterpret_cast<const char*>(buffer), count);
    }
    return got;
  }

  std::string portA_;
  std::string portB_;
};

TEST_F(WindowsSerialPortTest, OpenAndCloseKeepTheirResults) {
  CSerialPort port;
  EXPECT_EQ(port.Close(), 0);
  ASSERT_EQ(port.Open(portA_, "9600"), 1);
  EXPECT_EQ(port.IsOpen(), 1);
  EXPECT_EQ(port.Open(portA_, "9600"), 0) << "a second Open without Close";
  EXPECT_EQ(port.IsOpen(), 1);
  EXPECT_EQ(port.Close(), 1);
  EXPECT_EQ(port.IsOpen(), 0);
  EXPECT_EQ(port.Close(), 0);
}

TEST_F(WindowsSerialPortTest, BadNamesAndRatesAreRefused) {
  CSerialPort port;
  for (const char* baud : {"0", "", "9600x", "12345", "-9600"}) {
    EXPECT_EQ(port.Open(portA_, baud), 0) << baud;
  }
  for (const char* name : {"", "COM250", "NUL", "no-such-port"}) {
    EXPECT_EQ(port.Open(name, "9600"), 0) << name;
  }
  EXPECT_EQ(port.IsOpen(), 0);
}

TEST_F(WindowsSerialPortTest, APortIsUsedByOneOpenerAtATime) {
  CSerialPort first;
  CSerialPort second;
  ASSERT_EQ(first.Open(portA_, "115200"), 1);
  EXPECT_EQ(second.Open(portA_, "115200"), 0);
  first.Close();
  EXPECT_EQ(second.Open(portA_, "115200"), 1);
}

TEST_F(WindowsSerialPortTest, BytesCrossTheLineBothWays) {
  CSerialPort a;
  CSerialPort b;
  ASSERT_EQ(a.Open(portA_, "115200"), 1);
  ASSERT_EQ(b.Open(portB_, "115200"), 1);
  // Every byte value, so that nothing on the way is a line discipline.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::uint32_t written = 0;
  a.Write(reinterpret_cast<const std::uint8_t*>(all.data()), 256, written);
  EXPECT_EQ(written, 256U);
  EXPECT_EQ(ReadUpTo(b, 256, std::chrono::seconds(5)), all);

  b.Write(reinterpret_cast<const std::uint8_t*>("\x06"), 1, written);
  EXPECT_EQ(written, 1U);
  std::uint8_t byte = 0;
  std::uint32_t got = 0;
  a.ReadByte(byte, got);
  EXPECT_EQ(got, 1U);
  EXPECT_EQ(byte, 0x06);
}

TEST_F(WindowsSerialPortTest, ASilentLineTimesOutAfterTheTotalReadTimeOut) {
  CSerialPort port;
  ASSERT_EQ(port.Open(portA_, "9600"), 1);
  std::uint8_t buffer[25];
  std::uint32_t got = 99;
  const auto start = Clock::now();
  EXPECT_EQ(port.Read(buffer, 24, got), 1) << "a time-out is no failure";
  const auto took = Clock::now() - start;
  EXPECT_EQ(got, 0U);
  // 24 × (2000 / 9600 + 1) + 2000000 / 9600 + 1 = 233 ms.
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST_F(WindowsSerialPortTest, APartAnswerIsReturnedWithANulBehindIt) {
  CSerialPort a;
  CSerialPort b;
  ASSERT_EQ(a.Open(portA_, "9600"), 1);
  ASSERT_EQ(b.Open(portB_, "9600"), 1);
  std::uint32_t written = 0;
  b.Write(reinterpret_cast<const std::uint8_t*>("TOLM3107 Rev. I 3 rec"), 20, written);
  ASSERT_EQ(written, 20U);
  std::uint8_t buffer[25];
  std::fill(std::begin(buffer), std::end(buffer), 0xAA);
  std::uint32_t got = 0;
  EXPECT_EQ(a.Read(buffer, 24, got), 1);
  EXPECT_EQ(got, 20U);
  EXPECT_EQ(buffer[20], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 20), "TOLM3107 Rev. I 3 re");
}

TEST_F(WindowsSerialPortTest, PurgeDropsWhatCameBefore) {
  CSerialPort a;
  CSerialPort b;
  ASSERT_EQ(a.Open(portA_, "115200"), 1);
  ASSERT_EQ(b.Open(portB_, "115200"), 1);
  std::uint32_t written = 0;
  b.Write(reinterpret_cast<const std::uint8_t*>("stale"), 5, written);
  // Let the bytes arrive before they are dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  a.Purge(PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  b.Write(reinterpret_cast<const std::uint8_t*>("fresh"), 5, written);
  EXPECT_EQ(ReadUpTo(a, 5, std::chrono::seconds(5)), "fresh");
}

// Runs `wait` while another thread requests `stop` after `after`; gives how
// long the wait took.
template <typename Wait>
Clock::duration StopDuring(StopRequest& stop, Wait wait,
                           std::chrono::milliseconds after = std::chrono::milliseconds(100)) {
  const auto start = Clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(after);
    stop.Request();
  });
  wait();
  const auto took = Clock::now() - start;
  stopper.join();
  return took;
}

// Far longer than a stop may take, far shorter than the waits it ends.
constexpr std::chrono::milliseconds kPrompt{1000};

TEST_F(WindowsSerialPortTest, AStopRequestEndsEveryReadAtOnceAndOnlyWhileSet) {
  CSerialPort port;
  // At 300 baud one silent byte is waited for 6.7 s.
  ASSERT_EQ(port.Open(portA_, "300"), 1);
  StopRequest stop;
  port.SetStopRequest(&stop);
  std::uint8_t buffer[2] = {};
  std::uint32_t got = 7;
  int result = 0;
  EXPECT_LT(StopDuring(stop, [&] { result = port.Read(buffer, 1, got); }), kPrompt);
  EXPECT_EQ(result, 1) << "a stopped read is no failed one";
  EXPECT_EQ(got, 0U);

  // While the request stands, a new wait ends before it starts.
  const auto start = Clock::now();
  EXPECT_TRUE(port.ReadByteBy(buffer[0], got, Clock::now() + std::chrono::seconds(10)));
  EXPECT_LT(Clock::now() - start, kPrompt);

  stop.Clear();
  got = 7;
  EXPECT_LT(
      StopDuring(stop,
                 [&] { port.ReadByteBy(buffer[0], got, Clock::now() + std::chrono::seconds(10)); }),
      kPrompt);
  EXPECT_EQ(got, 0U);

  // Cleared, the port waits its time-out again.
  stop.Clear();
  const auto cleared = Clock::now();
  port.ReadByteBy(buffer[0], got, Clock::now() + std::chrono::milliseconds(400));
  EXPECT_GE(Clock::now() - cleared, std::chrono::milliseconds(390));
}

// A stop ends the waiting, not the taking of what came: the answer to a
// packet that went out tells what the board took.
TEST_F(WindowsSerialPortTest, AStoppedReadStillTakesTheBytesThatCame) {
  CSerialPort a;
  CSerialPort b;
  ASSERT_EQ(a.Open(portA_, "115200"), 1);
  ASSERT_EQ(b.Open(portB_, "115200"), 1);
  StopRequest stop;
  a.SetStopRequest(&stop);
  stop.Request();
  std::uint32_t written = 0;
  b.Write(reinterpret_cast<const std::uint8_t*>("\x06"), 1, written);
  ASSERT_EQ(written, 1U);
  // The byte crosses the wired pair in its own time; each read ends at once.
  std::uint8_t byte = 0;
  std::uint32_t got = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (got == 0 && Clock::now() < deadline) {
    EXPECT_TRUE(a.ReadByteBy(byte, got, Clock::now() + std::chrono::seconds(10)));
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(got, 1U);
  EXPECT_EQ(byte, 0x06);
  a.SetStopRequest(nullptr);
}

TEST_F(WindowsSerialPortTest, ADeadlineReadWaitsBeyondThePortsReadTimeOut) {
  CSerialPort a;
  CSerialPort b;
  // At 115200 baud the port's own time-out for one byte is 19 ms.
  ASSERT_EQ(a.Open(portA_, "115200"), 1);
  ASSERT_EQ(b.Open(portB_, "115200"), 1);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::uint32_t written = 0;
    b.Write(reinterpret_cast<const std::uint8_t*>("\x06"), 1, written);
  });
  std::uint8_t byte = 0;
  std::uint32_t got = 0;
  EXPECT_TRUE(a.ReadByteBy(byte, got, Clock::now() + std::chrono::seconds(3)));
  late.join();
  EXPECT_EQ(got, 1U);
  EXPECT_EQ(byte, 0x06);
}

TEST_F(WindowsSerialPortTest, APassedDeadlineTakesOnlyWhatIsThere) {
  CSerialPort a;
  CSerialPort b;
  ASSERT_EQ(a.Open(portA_, "115200"), 1);
  ASSERT_EQ(b.Open(portB_, "115200"), 1);
  std::uint8_t byte = 0;
  std::uint32_t got = 7;
  const auto start = Clock::now();
  EXPECT_TRUE(a.ReadByteBy(byte, got, Clock::now()));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(got, 0U);

  std::uint32_t written = 0;
  b.Write(reinterpret_cast<const std::uint8_t*>("\x15"), 1, written);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(a.ReadByteBy(byte, got, Clock::now() - std::chrono::seconds(1)));
  EXPECT_EQ(got, 1U);
  EXPECT_EQ(byte, 0x15);
}

}  // namespace

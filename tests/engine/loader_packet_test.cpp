/*
 * Checks the framed loader packets byte for byte, then the exchange in which a packet goes out
 * over a serial port and one answer byte decides the result. As the expected bytes show, a frame
 * is 07 0E, a length byte, a command letter, a four-byte address, data and a checksum. The
 * exchange tests open a CSerialPort on the terminal of a PtyPeer, where an AnsweringDevice thread
 * plays the loader. That device is created before SendPacket is called, because the call itself
 * waits for the answer.
 */
#include "engine/loader_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <thread>

#include "engine/loader_link.h"
#include "serial/serial_port.h"
#include "support/bytes.h"
#include "support/pty_peer.h"
#include "support/test_clock.h"

namespace {

std::vector<std::uint8_t> WireBytes(const LoaderPacket& packet) {
  return {packet.bytes.begin(), packet.bytes.begin() + packet.size};
}

// The length byte counts command, address and data, and the checksum brings the sum from the
// length byte onward to zero modulo 256. For the mass erase, 06 + 45 = 4B and 4B + B5 = 100. The
// address goes out high byte first, but the signature low byte first: 0x0089ABCD becomes CD AB 89
// 00.
TEST(LoaderPacketTest, CatalogueExamplesByteForByte) {
  const std::uint8_t erasedWord[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t data[] = {0x01, 0x02, 0x03, 0x04};
  const struct {
    const char* name;
    std::function<LoaderPacket()> form;
    const char* wire;
  } cases[] = {
      {"mass erase", [] { return MassErasePacket(); }, "07 0E 06 45 00 00 00 00 00 B5"},
      {"page erase 1", [] { return PageErasePacket(0x200); }, "07 0E 06 45 00 00 02 00 01 B2"},
      {"page erase 255", [] { return PageErasePacket(0x1FE00); }, "07 0E 06 45 00 01 FE 00 01 B5"},
      {"write", [&] { return WritePacket(0x100, data); }, "07 0E 09 57 00 00 01 00 01 02 03 04 95"},
      {"last word", [&] { return VerifyLastWordPacket(erasedWord); },
       "07 0E 09 56 80 00 00 00 FF FF FF FF 25"},
      {"signature", [] { return VerifySignaturePacket(0x200, 0x0089ABCD); },
       "07 0E 09 56 00 00 02 00 CD AB 89 00 9E"},
      {"run at 0", [] { return RunPacket(0); }, "07 0E 05 52 00 00 00 00 A9"},
      {"reset", [] { return RunPacket(1); }, "07 0E 05 52 00 00 00 01 A8"},
      {"write, address above the window",
       [&] { return FormLoaderPacket('W', 0x12345678, std::span(data, 1)); },
       "07 0E 06 57 12 34 56 78 01 8E"},
  };
  for (const auto& c : cases) EXPECT_EQ(WireBytes(c.form()), FromHex(c.wire)) << c.name;
}

// One command byte, four address bytes and 250 data bytes make 255, the most a length byte can
// hold. The whole frame is then 2 + 1 + 255 + 1 = 259 bytes.
TEST(LoaderPacketTest, LargestWriteFillsTheLengthByte) {
  std::vector<std::uint8_t> data(250);
  std::iota(data.begin(), data.end(), 0);
  const LoaderPacket packet = WritePacket(0x1F00, data);
  ASSERT_EQ(packet.size, 259u);
  EXPECT_EQ(packet.bytes[2], 0xFF);
  EXPECT_EQ(packet.bytes[3], 'W');
  EXPECT_EQ(packet.bytes[8], 0);
  EXPECT_EQ(packet.bytes[257], 249);
  // The sum leaves out the two lead bytes and takes in the checksum at index 258.
  const unsigned sum = std::accumulate(packet.bytes.begin() + 2, packet.bytes.begin() + 259, 0u);
  EXPECT_EQ(sum % 256, 0u);
}

// What a log shows of a packet is read back from the framed bytes.
TEST(LoaderPacketTest, FieldsReadBackFromTheFrame) {
  std::vector<std::uint8_t> full(kMaxPacketData);
  std::iota(full.begin(), full.end(), 0);
  const std::uint8_t word[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const struct {
    const char* name;
    LoaderPacket packet;
    char command;
    std::uint32_t address;
    std::vector<std::uint8_t> data;
  } cases[] = {
      {"mass erase", MassErasePacket(), 'E', 0, {0x00}},
      {"page erase", PageErasePacket(0x1FE00), 'E', 0x1FE00, {0x01}},
      {"largest write", WritePacket(0x1F00, full), 'W', 0x1F00, full},
      {"last word", VerifyLastWordPacket(word), 'V', 0x80000000u, {0xDE, 0xAD, 0xBE, 0xEF}},
      {"run, no data", RunPacket(0x12345678), 'R', 0x12345678, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PacketFields> fields = ReadPacketFields(c.packet);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->command, c.command);
    EXPECT_EQ(fields->address, c.address);
    EXPECT_EQ(std::vector<std::uint8_t>(fields->data.begin(), fields->data.end()), c.data);
  }
  // A packet that could not be framed yields no fields, the same as a default-constructed one.
  const std::vector<std::uint8_t> tooMuch(kMaxPacketData + 1, 0x11);
  EXPECT_FALSE(ReadPacketFields(WritePacket(0, tooMuch)));
  EXPECT_FALSE(ReadPacketFields(LoaderPacket{}));
}

TEST(LoaderPacketTest, DataThatDoesNotFitIsNotFramed) {
  const std::vector<std::uint8_t> data(251, 0x11);
  EXPECT_EQ(WritePacket(0, data).size, 0u);

  PtyPeer peer;
  CSerialPort port;
  ASSERT_EQ(port.Open(peer.TerminalPath(), "115200"), 1);
  // The size of zero must make the send fail before a byte is written; the read on the peer
  // watches 100 ms for stray output.
  EXPECT_EQ(SendPacket(port, WritePacket(0, data)), PacketResult::Failed);
  EXPECT_TRUE(peer.Read(1, std::chrono::milliseconds(100)).empty()) << "something was sent";
}

// A device on the far side of a pseudo-terminal that reads one packet and
// answers it after a pause.
class AnsweringDevice {
 public:
  // The lambda copies the answer because callers pass temporaries that are gone while the thread
  // still runs. The peer is held by reference and must outlive the device.
  AnsweringDevice(PtyPeer& peer, std::size_t packetSize, const std::vector<std::uint8_t>& answer,
                  std::chrono::milliseconds delay)
      : thread_([&peer, packetSize, answer, delay, this] {
          received_ = peer.Read(packetSize, std::chrono::seconds(3));
          std::this_thread::sleep_for(delay);
          peer.Write(answer);
        }) {}
  ~AnsweringDevice() { Join(); }
  // Joining first keeps this read from racing with the thread's write to received_.
  const std::vector<std::uint8_t>& Received() {
    Join();
    return received_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Declared before thread_ because members are built in this order: the thread starts during
  // construction and assigns to this vector, which must already exist.
  std::vector<std::uint8_t> received_;
  std::thread thread_;
};

TEST(SendPacketTest, OnlyTheAcceptByteAccepts) {
  const struct {
    std::vector<std::uint8_t> answer;
    PacketResult result;
  } cases[] = {
      {{0x06}, PacketResult::Accepted},     {{0x15}, PacketResult::Failed},
      {{0x07}, PacketResult::Failed},       {{0x00}, PacketResult::Failed},
      {{0xFF}, PacketResult::Failed},       {{0x05}, PacketResult::Failed},
      {{0x15, 0x06}, PacketResult::Failed},  // only the first byte counts
  };
  PtyPeer peer;
  CSerialPort port;
  ASSERT_EQ(port.Open(peer.TerminalPath(), "115200"), 1);
  const LoaderPacket packet = MassErasePacket();
  for (const auto& c : cases) {
    AnsweringDevice device(peer, packet.size, c.answer, std::chrono::milliseconds(0));
    EXPECT_EQ(SendPacket(port, packet), c.result) << int(c.answer[0]);
    EXPECT_EQ(device.Received(), WireBytes(packet));
  }
}

TEST(SendPacketTest, BytesAfterTheAnswerAreDroppedByTheNextPacket) {
  PtyPeer peer;
  CSerialPort port;
  ASSERT_EQ(port.Open(peer.TerminalPath(), "115200"), 1);
  const LoaderPacket packet = RunPacket(0);
  {
    AnsweringDevice device(peer, packet.size, {0x06, 0x06, 0x06, 0x06},
                           std::chrono::milliseconds(0));
    EXPECT_EQ(SendPacket(port, packet), PacketResult::Accepted);
  }
  // The device's destructor has joined, so all four bytes are written; the pause gives the three
  // surplus ones time to reach the port's input.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Were the surplus accept bytes still queued, this refusal would be missed.
  AnsweringDevice device(peer, packet.size, {0x15}, std::chrono::milliseconds(0));
  EXPECT_EQ(SendPacket(port, packet), PacketResult::Failed);
}

TEST(SendPacketTest, SilenceFailsAfterTheAnswerWindow) {
  const struct {
    const char* baud;
    double atLeastMs;
  } cases[] = {
      {"115200", 42},  // 42 ms, then the read that is running (19 ms each)
      {"38400", 54},   // one read time-out
      {"9600", 210},   // one read time-out
  };
  for (const auto& c : cases) {
    PtyPeer peer;
    CSerialPort port;
    ASSERT_EQ(port.Open(peer.TerminalPath(), c.baud), 1);
    const auto start = TestClock::now();
    EXPECT_EQ(SendPacket(port, MassErasePacket()), PacketResult::Failed) << c.baud;
    const double elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, c.atLeastMs) << c.baud;
    // The upper bound leaves 400 ms of slack for scheduling, so at 9600 baud the failure must come
    // between 210 and 610 ms.
    EXPECT_LT(elapsed, c.atLeastMs + 400) << c.baud;
  }
}

TEST(SendPacketTest, LateAnswerWithinTheRunningReadIsAccepted) {
  const struct {
    const char* baud;
    int delayMs;
    PacketResult result;
  } cases[] = {
      {"9600", 30, PacketResult::Accepted},    // well inside the 210 ms read
      {"9600", 150, PacketResult::Accepted},   // still inside it
      {"9600", 400, PacketResult::Failed},     // after it: the wait is over
      {"115200", 30, PacketResult::Accepted},  // inside the second 19 ms read
  };
  for (const auto& c : cases) {
    PtyPeer peer;
    CSerialPort port;
    ASSERT_EQ(port.Open(peer.TerminalPath(), c.baud), 1);
    const LoaderPacket packet = PageErasePacket(0x400);
    // Declared after the peer and so destroyed first: the destructor waits for the late write,
    // which in the 400 ms case comes after SendPacket has failed, while the peer still exists.
    AnsweringDevice device(peer, packet.size, {0x06}, std::chrono::milliseconds(c.delayMs));
    EXPECT_EQ(SendPacket(port, packet), c.result) << c.baud << " " << c.delayMs;
  }
}

}  // namespace

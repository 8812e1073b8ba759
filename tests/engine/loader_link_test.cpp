// The packet link against the real serial port: a pseudo-terminal played by
// pelwick-devsim or by a scripted device.
#include "engine/loader_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "serial/serial_port.h"
#include "serial/stop_request.h"
#include "support/devsim.h"
#include "support/files.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace {

using std::chrono::milliseconds;

std::vector<std::uint8_t> WireBytes(const LoaderPacket& packet) {
  return {packet.bytes.begin(), packet.bytes.begin() + packet.size};
}

class LoaderLinkTest : public ::testing::Test {
 protected:
  // Starts the board and opens the port to it at `baud`, past the ID.
  bool Connect(std::vector<std::string> options, const char* baud = "115200") {
    std::filesystem::remove(dir_.File("packets.log"));
    options.insert(options.end(), {"--log", dir_.File("packets.log")});
    board_ = std::make_unique<Devsim>(options);
    if (!board_->Started() || port_.Open(board_->TerminalPath(), baud) != 1) return false;
    port_.Write(&kProbeByte, 1, written_);
    // The ID comes late when the board's answers do.
    std::uint32_t idBytes = 0;
    for (int read = 0; read < 5 && idBytes < 18; ++read) {
      std::uint8_t id[25] = {};
      std::uint32_t got = 0;
      port_.Read(id, 24, got);
      idBytes += got;
    }
    return idBytes == 18;
  }
  // The log's lines without their times: "<cmd> <address> <data> <answer>".
  std::vector<std::string> Exchanges() {
    port_.Close();
    board_->Stop(SIGTERM);
    std::vector<std::string> lines;
    for (const std::string& line : ReadLines(dir_.File("packets.log"))) {
      std::smatch m;
      if (std::regex_match(line, m, std::regex(R"((\S+ \S+ \S+ \S+) \d+ \d+)"))) {
        lines.push_back(m[1]);
      }
    }
    return lines;
  }

  TempDir dir_;
  std::unique_ptr<Devsim> board_;
  CSerialPort port_;
  std::uint32_t written_ = 0;
};

// A long packet at a low rate is on the line longer than the read time-out
// (250 bytes at 9600 baud: 270 ms, against 210 ms): its answer is waited for
// from when the packet can have left the line.
TEST_F(LoaderLinkTest, TheAnswersTimeOutCountsThePacketsWireTime) {
  const struct {
    const char* latencyUs;
    PacketResult result;
  } cases[] = {
      {"0",
       PacketResult::Accepted},  // the answer right after the packet and itself are on the line
      {"150000", PacketResult::Accepted},  // within the read time-out after that
      {"300000", PacketResult::Failed},    // beyond it
  };
  const std::vector<std::uint8_t> data(250, 0x3C);
  for (const auto& c : cases) {
    ASSERT_TRUE(Connect({"--baud", "9600", "--latency-us", c.latencyUs}, "9600")) << c.latencyUs;
    const auto start = TestClock::now();
    EXPECT_EQ(SendPacket(port_, WritePacket(0x400, data)), c.result) << c.latencyUs;
    // The answer is on the line after the 259 bytes of the packet and its own
    // byte (270.8 ms at 9600 baud), or given up 210 ms after the packet has
    // left it (269.8 ms).
    constexpr double kBitMs = 10.0 * 1000.0 / 9600.0;
    EXPECT_GE(MillisecondsSince(start),
              c.result == PacketResult::Accepted ? 260 * kBitMs : 259 * kBitMs + 210)
        << c.latencyUs;
    Exchanges();
  }
}

TEST_F(LoaderLinkTest, AMissingAnswerIsSentAgainUpToTheRetries) {
  const std::vector<std::uint8_t> data = {0x12, 0x34};
  const struct {
    const char* name;
    std::vector<std::string> options;
    int retries;
    PacketResult result;
    int resent;
    std::vector<std::string> log;
  } cases[] = {
      {"dropped answer, one retry",
       {"--drop-answer", "1"},
       1,
       PacketResult::Accepted,
       1,
       {"W 00000100 1234 --", "W 00000100 1234 06"}},
      {"dropped answer, no retries",
       {"--drop-answer", "1"},
       0,
       PacketResult::Failed,
       0,
       {"W 00000100 1234 --"}},
      {"a silent board, two retries",
       {"--silent-from", "1"},
       2,
       PacketResult::Failed,
       2,
       {"W 00000100 1234 --", "W 00000100 1234 --", "W 00000100 1234 --"}},
      {"a refusal is never resent",
       {"--refuse", "W:1"},
       3,
       PacketResult::Failed,
       0,
       {"W 00000100 1234 15"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Connect(c.options)) << c.name;
    LoaderLink link(port_);
    link.SetRetries(c.retries);
    std::vector<std::string> reports;
    link.SetRetryReport([&](const std::string& line) { reports.push_back(line); });
    EXPECT_EQ(link.Send(WritePacket(0x100, data)), c.result) << c.name;
    EXPECT_EQ(link.RetryCount(), c.resent) << c.name;
    EXPECT_EQ(reports.size(), static_cast<std::size_t>(c.resent)) << c.name;
    if (c.resent > 0) {
      EXPECT_EQ(reports[0], "No answer to the write of 2 bytes at 0x00100: retry 1 of " +
                                std::to_string(c.retries) + ".")
          << c.name;
    }
    EXPECT_EQ(Exchanges(), c.log) << c.name;
  }
}

// Whom a failed exchange is put down to does not depend on when a stop
// request comes: a refusal, or an answer missing through every try, stays
// the board's when the stop follows it; an exchange whose wait the stop cut
// short failed for the stop.
TEST_F(LoaderLinkTest, AStopAfterTheBoardsFailureLeavesItTheBoards) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    int retries;
    bool stopDuringTheWait;
    bool boards;
  } cases[] = {
      {"refused, then a stop", {"--refuse", "W:1"}, 2, false, true},
      {"unanswered through every try, then a stop", {"--silent-from", "1"}, 0, false, true},
      {"unanswered, a stop cuts the wait", {"--silent-from", "1"}, 0, true, false},
      {"unanswered, a stop cuts the wait of a try", {"--silent-from", "1"}, 2, true, false},
      {"accepted", {}, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At 9600 baud an answer is waited for 210 ms, long after the stop.
    ASSERT_TRUE(Connect(c.options, "9600"));
    StopRequest stop;
    port_.SetStopRequest(&stop);
    LoaderLink link(port_);
    link.SetRetries(c.retries);
    std::thread stopper;
    if (c.stopDuringTheWait) {
      stopper = std::thread([&stop] {
        std::this_thread::sleep_for(milliseconds(20));
        stop.Request();
      });
    }
    link.Send(WritePacket(0x100, std::vector<std::uint8_t>{0x12, 0x34}));
    if (stopper.joinable()) stopper.join();
    stop.Request();
    EXPECT_EQ(link.LastFailureWasTheBoards(), c.boards);
    EXPECT_EQ(link.RetryCount(), 0);
    port_.SetStopRequest(nullptr);
    Exchanges();
  }
}

TEST_F(LoaderLinkTest, ALostSignatureAnswerResendsTheVerifyPair) {
  // The board keeps a page's last word only for the signature packet that
  // follows it.
  ASSERT_TRUE(Connect({"--drop-answer", "2"}));
  const std::uint8_t erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const LoaderPacket pair[] = {VerifyLastWordPacket(erased), VerifySignaturePacket(0x0, 0x5DCEF9)};
  LoaderLink link(port_);
  link.SetRetries(1);
  const ExchangeOutcome outcome = link.Exchange(pair);
  EXPECT_EQ(outcome.result, PacketResult::Accepted);
  EXPECT_EQ(outcome.accepted, 2u);
  EXPECT_EQ(link.RetryCount(), 1);
  EXPECT_EQ(Exchanges(),
            (std::vector<std::string>{"V 80000000 FFFFFFFF 06", "V 00000000 F9CE5D00 --",
                                      "V 80000000 FFFFFFFF 06", "V 00000000 F9CE5D00 06"}));
}

// A stop asked for once the first packet of a verify pair was answered
// holds back the second: nothing goes out after a stop.
TEST_F(LoaderLinkTest, AStopBetweenThePacketsOfAPairHoldsBackTheSecond) {
  ASSERT_TRUE(Connect({}));
  StopRequest stop;
  port_.SetStopRequest(&stop);
  const std::uint8_t erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const LoaderPacket pair[] = {VerifyLastWordPacket(erased), VerifySignaturePacket(0x0, 0x5DCEF9)};
  LoaderLink link(port_);
  link.SetRetries(1);
  link.SetAnswerReport([&stop](const LoaderPacket&, PacketResult) { stop.Request(); });
  const ExchangeOutcome outcome = link.Exchange(pair);
  EXPECT_EQ(outcome.result, PacketResult::Failed);
  EXPECT_EQ(outcome.accepted, 1u);
  EXPECT_FALSE(link.LastFailureWasTheBoards());
  EXPECT_EQ(link.RetryCount(), 0);
  port_.SetStopRequest(nullptr);
  EXPECT_EQ(Exchanges(), (std::vector<std::string>{"V 80000000 FFFFFFFF 06"}));
}

TEST_F(LoaderLinkTest, ASignatureRefusedAfterItsLastWordNamesTheSecondPacket) {
  ASSERT_TRUE(Connect({"--refuse", "V:2"}));
  const std::uint8_t erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const LoaderPacket pair[] = {VerifyLastWordPacket(erased), VerifySignaturePacket(0x0, 0x5DCEF9)};
  LoaderLink link(port_);
  link.SetRetries(1);
  const ExchangeOutcome outcome = link.Exchange(pair);
  EXPECT_EQ(outcome.result, PacketResult::Failed);
  EXPECT_EQ(outcome.accepted, 1u);
  EXPECT_EQ(link.RetryCount(), 0);
}

// An answer that comes after its time-out may arrive while the resend waits
// for its own; the resend's answer then follows. That second answer must not
// be taken for the answer to the next packet.
TEST(LoaderLinkLateAnswer, ASecondAnswerAfterAResendIsNotTakenForTheNextPackets) {
  PtyPeer peer;
  CSerialPort port;
  ASSERT_EQ(port.Open(peer.TerminalPath(), "9600"), 1);
  const LoaderPacket first = WritePacket(0x100, std::vector<std::uint8_t>{0x01});
  const LoaderPacket next = WritePacket(0x101, std::vector<std::uint8_t>{0x02});
  std::vector<std::vector<std::uint8_t>> received;
  std::thread device([&] {
    // The first try is answered after the host's 220 ms time-out, while the
    // resend is on its way; the resend is answered 50 ms later.
    received.push_back(peer.Read(first.size, std::chrono::seconds(3)));
    std::this_thread::sleep_for(milliseconds(300));
    peer.Write({0x06});
    received.push_back(peer.Read(first.size, std::chrono::seconds(3)));
    std::this_thread::sleep_for(milliseconds(50));
    peer.Write({0x06});
    // The next packet is refused.
    received.push_back(peer.Read(next.size, std::chrono::seconds(3)));
    peer.Write({0x15});
  });
  LoaderLink link(port);
  link.SetRetries(1);
  EXPECT_EQ(link.Send(first), PacketResult::Accepted);
  EXPECT_EQ(link.Send(next), PacketResult::Failed);
  device.join();
  EXPECT_EQ(received, (std::vector<std::vector<std::uint8_t>>{WireBytes(first), WireBytes(first),
                                                              WireBytes(next)}));
}

// A device on a pseudo-terminal that takes packets of one size and answers
// each as its reply says: `answer` (nothing when empty) `delay` after the
// packet came. Packets that come while it waits queue up on the terminal.
struct Reply {
  milliseconds delay;
  std::vector<std::uint8_t> answer;
};

class ScriptedDevice {
 public:
  ScriptedDevice(PtyPeer& peer, std::size_t packetSize, std::vector<Reply> replies)
      : thread_([&peer, packetSize, replies = std::move(replies), this] {
          for (const Reply& reply : replies) {
            if (peer.Read(packetSize, std::chrono::seconds(4)).size() != packetSize) return;
            ++received_;
            std::this_thread::sleep_for(reply.delay);
            pollfd input{peer.MasterFd(), POLLIN, 0};
            sentBeforeAnswer_.push_back(poll(&input, 1, 0) == 1);
            if (!reply.answer.empty()) peer.Write(reply.answer);
          }
          // Whatever comes after the script is counted, not answered.
          if (peer.Read(packetSize, milliseconds(300)).size() == packetSize) ++received_;
        }) {}
  // The packets the device took, once it is done.
  int Received() {
    Join();
    return received_;
  }
  // Whether the host had sent its next packet before the reply to packet
  // `n` (from 0) left: it took that reply for the next packet's, or for the
  // same packet's when that was a resend.
  bool SentBeforeAnswer(std::size_t n) {
    Join();
    return n < sentBeforeAnswer_.size() && sentBeforeAnswer_[n];
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  int received_ = 0;
  std::vector<bool> sentBeforeAnswer_;
  std::thread thread_;
};

// At 4800 baud an answer is given up 418 ms after its packet, and an answer
// given up is awaited one such window more before anything else is sent.
// The delays keep 200 ms from either edge; on a machine so busy that the
// host waits longer than that (a wait that ends far past its time gives the
// answer its window again), the host may take another path, and the checks
// follow the path it took.
constexpr milliseconds kLate{630};       // after the window, within the one more
constexpr milliseconds kVeryLate{1050};  // after that too: while a resend waits
constexpr milliseconds kAtOnce{0};

const std::vector<std::uint8_t> kAccept = {0x06};
const std::vector<std::uint8_t> kRefuse = {0x15};

class LoaderLinkAnswersOwed : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(port_.Open(peer_.TerminalPath(), "4800"), 1); }

  const LoaderPacket first_ = WritePacket(0x100, std::vector<std::uint8_t>{0x01});
  const LoaderPacket next_ = WritePacket(0x101, std::vector<std::uint8_t>{0x02});
  PtyPeer peer_;
  CSerialPort port_;
};

// Lines without late answers: what the link does is fixed.
TEST_F(LoaderLinkAnswersOwed, AnAnswerLostOrTooManyIsNeverTakenForAnotherPackets) {
  constexpr PacketResult kAccepted = PacketResult::Accepted;
  constexpr PacketResult kFailed = PacketResult::Failed;
  const struct {
    const char* name;
    int retries;
    std::vector<Reply> replies;
    PacketResult firstResult;
    PacketResult nextResult;
    bool inStep;
    int received;  // packets the device took, resends included
  } cases[] = {
      {"a lost answer is resent, and the line stays quiet after it",
       1,
       {{kAtOnce, {}}, {kAtOnce, kAccept}, {kAtOnce, kRefuse}},
       kAccepted,
       kFailed,
       true,
       3},
      {"an answer given up that never comes stops the next packet",
       0,
       {{kAtOnce, {}}},
       kFailed,
       kFailed,
       false,
       1},
      {"a byte more than the packets sent stops the next packet",
       0,
       {{kAtOnce, {0x06, 0x06}}},
       kAccepted,
       kFailed,
       false,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPeer peer;
    CSerialPort port;
    ASSERT_EQ(port.Open(peer.TerminalPath(), "4800"), 1);
    ScriptedDevice device(peer, first_.size, c.replies);
    LoaderLink link(port);
    link.SetRetries(c.retries);
    EXPECT_EQ(link.Send(first_), c.firstResult);
    EXPECT_EQ(link.Send(next_), c.nextResult);
    EXPECT_EQ(link.EndInStep(), c.inStep);
    EXPECT_EQ(link.OutOfStep(), !c.inStep);
    EXPECT_EQ(device.Received(), c.received);
  }
}

// The first try's late answer is read away before the resend, whose own
// answer (a refusal) decides.
TEST_F(LoaderLinkAnswersOwed, ALateAnswerIsReadAwayBeforeTheResend) {
  ScriptedDevice device(peer_, first_.size, {{kLate, kAccept}, {kAtOnce, kRefuse}});
  LoaderLink link(port_);
  link.SetRetries(1);
  const PacketResult result = link.Send(first_);
  const bool inStep = link.EndInStep();
  if (device.Received() == 1) {
    // Held up, the host had the answer within its window: nothing resent.
    EXPECT_EQ(result, PacketResult::Accepted);
    EXPECT_TRUE(inStep);
  } else if (device.SentBeforeAnswer(0)) {
    // The device was held up past the wait before the resend: the late
    // answer counts for the resend of the same packet, and the resend's
    // refusal then is a byte too many.
    EXPECT_EQ(result, PacketResult::Accepted);
    EXPECT_FALSE(inStep);
  } else {
    EXPECT_EQ(result, PacketResult::Failed);
    EXPECT_TRUE(inStep);
  }
}

// As when the page check gives a page up and moves on: the late answer is
// read away before the next packet, which is refused.
TEST_F(LoaderLinkAnswersOwed, TheLateAnswerToAPacketGivenUpIsReadAwayBeforeTheNext) {
  ScriptedDevice device(peer_, first_.size, {{kLate, kAccept}, {kAtOnce, kRefuse}});
  LoaderLink link(port_);
  const PacketResult firstResult = link.Send(first_);
  EXPECT_EQ(link.Send(next_), PacketResult::Failed);
  EXPECT_FALSE(device.SentBeforeAnswer(0)) << "the next packet went out before the late answer";
  if (device.Received() == 1) {
    // The device was held up past the wait: the answer owed never came.
    EXPECT_EQ(firstResult, PacketResult::Failed);
    EXPECT_TRUE(link.OutOfStep());
  } else {
    EXPECT_FALSE(link.OutOfStep());
    EXPECT_TRUE(link.EndInStep());
  }
}

// The first try's answer comes while its resend waits and counts for the
// same packet; the resend's own answer follows the job's last packet and
// fails the job.
TEST_F(LoaderLinkAnswersOwed, AnAnswerStillToComeAfterTheLastPacketFailsTheJob) {
  ScriptedDevice device(peer_, first_.size, {{kVeryLate, kAccept}, {milliseconds(200), kAccept}});
  LoaderLink link(port_);
  link.SetRetries(1);
  EXPECT_EQ(link.Send(first_), PacketResult::Accepted);
  const bool inStep = link.EndInStep();
  // Held up, the host may have had the late answer before it resent, or not
  // resent at all: then every answer was read for its own packet.
  EXPECT_EQ(inStep, device.Received() == 1 || !device.SentBeforeAnswer(0));
  EXPECT_EQ(link.OutOfStep(), !inStep);
}

TEST(DescribePacket, NamesEachKindOfPacket) {
  const std::uint8_t word[4] = {1, 2, 3, 4};
  const struct {
    LoaderPacket packet;
    const char* text;
  } cases[] = {
      {MassErasePacket(), "mass erase"},
      {PageErasePacket(0x1FE00), "page erase at 0x1FE00"},
      // Places in the flash by their offset in its window, whatever the
      // file was linked at.
      {WritePacket(0x80010, std::vector<std::uint8_t>(250, 0)), "write of 250 bytes at 0x00010"},
      {WritePacket(0x21F00, std::vector<std::uint8_t>(2, 0)), "write of 2 bytes at 0x01F00"},
      {VerifyLastWordPacket(word), "verify of a page's last word"},
      {VerifySignaturePacket(0x200, 0x123456), "verify of page 0x00200"},
      {RunPacket(1), "run at 0x00001"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribePacket(c.packet), c.text);
}

}  // namespace

// pelwick-devsim, the real program, against the real serial port and
// packet link.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <thread>

#include "engine/loader_link.h"
#include "engine/loader_packet.h"
#include "serial/serial_port.h"
#include "support/bytes.h"
#include "support/devsim.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace {

// 128 KB, the size of the board's dump. Write addresses are taken modulo this size, so 0x80200
// lands at 0x200.
constexpr std::size_t kFlashBytes = 0x20000;
constexpr PacketResult kAccepted = PacketResult::Accepted;
constexpr PacketResult kFailed = PacketResult::Failed;

// The host side: the port, the probe and the packets.
class Host {
 public:
  // Does not fail by itself when the port cannot be opened: the outcome is kept for Opened(),
  // because some tests expect the refusal.
  explicit Host(const std::string& path, const char* baud = "115200") {
    opened_ = port_.Open(path, baud) == 1;
  }
  bool Opened() const { return opened_; }
  CSerialPort& Port() { return port_; }

  // Writes the probe byte and reads what comes back in one 24-byte read.
  std::string Probe() {
    const std::uint8_t probe = kProbeByte;
    std::uint32_t written = 0;
    port_.Write(&probe, 1, written);
    // A silent board gives an empty string, which tests use as proof that it has not been reset
    // since its last ID.
    return ReadText();
  }
  std::string ReadText(std::uint32_t n = 24) {
    std::vector<std::uint8_t> buffer(n + 1, 0);
    // Starts at 0 so that a read that delivers nothing yields an empty string. Only the first
    // `got` bytes are returned, so the zero filling of the buffer never reaches the caller.
    std::uint32_t got = 0;
    port_.Read(buffer.data(), n, got);
    return std::string(buffer.begin(), buffer.begin() + got);
  }
  PacketResult Send(const LoaderPacket& packet) { return SendPacket(port_, packet); }
  void Close() { port_.Close(); }

 private:
  CSerialPort port_;
  bool opened_ = false;
};

class DevsimTest : public ::testing::Test {
 protected:
  // Starts the board with the log and dump in the scratch folder.
  std::unique_ptr<Devsim> Start(std::vector<std::string> options = {}) {
    // Added after the test's own options, so every board started here logs and dumps to the same
    // two paths. A test that starts several boards in turn reuses these files.
    options.insert(options.end(), {"--log", Log(), "--dump", Dump()});
    auto board = std::make_unique<Devsim>(options);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(board->Started());
    return board;
  }
  std::string Log() const { return dir_.File("packets.log"); }
  std::string Dump() const { return dir_.File("flash.bin"); }

  // The host closes the port; the board writes its dump.
  std::vector<std::uint8_t> CloseAndReadDump(Host& host) {
    // The dump is kept up to date during the session, so an old file of full size would end the
    // wait at once. With it removed, the file that appears must have been written after the close.
    std::filesystem::remove(Dump());
    host.Close();
    // Waits for the full size, not just for the name, so that a half-written dump is not read.
    EXPECT_TRUE(WaitForFile(Dump(), kFlashBytes, std::chrono::seconds(5)));
    return ReadFileBytes(Dump());
  }

  // Belongs to the fixture, so it outlives the boards and hosts, which are locals of the test
  // bodies.
  TempDir dir_;
};

// A board's erased flash with `changes` applied.
std::vector<std::uint8_t> ErasedFlashWith(
    const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>& changes) {
  // Erased flash reads as 0xFF. The changes are stored as final values, not ANDed in, and wrap at
  // the end: four bytes at 0x1FFFE fill 0x1FFFE, 0x1FFFF, 0 and 1.
  std::vector<std::uint8_t> flash(kFlashBytes, 0xFF);
  for (const auto& [at, bytes] : changes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) flash[(at + i) % kFlashBytes] = bytes[i];
  }
  return flash;
}

TEST_F(DevsimTest, ProbeGetsTheIdOnceAndLaterProbesAreIgnored) {
  // The default ID has 18 characters; the last row has 24, exactly what one probe read can take.
  const struct {
    std::vector<std::string> options;
    std::string id;
  } cases[] = {
      {{}, "TOLM3107 Rev.  I 3"},
      {{"--id", "TOLM3102 Rev.  H 1"}, "TOLM3102 Rev.  H 1"},
      {{"--id", "ABCDEFGHIJKLMNOPQRSTUVWX"}, "ABCDEFGHIJKLMNOPQRSTUVWX"},
  };
  for (const auto& c : cases) {
    auto board = Start(c.options);
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    EXPECT_EQ(host.Probe(), c.id);
    // The board gives its ID once per reset, so a repeated probe is met with silence.
    EXPECT_EQ(host.Probe(), "") << "a second ID for a repeated probe";
    EXPECT_EQ(host.Send(RunPacket(0)), kAccepted) << "packets after the ID are served";
  }
}

TEST_F(DevsimTest, LinkNamesTheTerminalWhileTheBoardRuns) {
  const std::string link = dir_.File("board");
  {
    auto board = Start({"--link", link});
    ASSERT_EQ(std::filesystem::read_symlink(link), board->TerminalPath());
    Host host(link);
    ASSERT_TRUE(host.Opened());
    EXPECT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
  }
  // symlink_status looks at the link itself. Following it would report a dangling link as absent
  // and hide one that was left behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(DevsimTest, PacketsChangeFlashAsABootLoaderWould) {
  std::vector<std::uint8_t> pattern(250);
  // Fills the largest write with 1 to 250; none of these equals the erased value 0xFF, so a
  // missing byte shows.
  std::iota(pattern.begin(), pattern.end(), 1);
  const std::vector<std::uint8_t> four = {0x01, 0x02, 0x03, 0x04};
  const struct {
    const char* name;
    std::vector<LoaderPacket> packets;
    // The whole flash after the packets, given as differences from erased. In the page erase row
    // the write at 0x1FE straddles two pages of 512 bytes: its last two bytes fall in the page at
    // 0x200 and vanish, its first two stay. An erase at 0x6FF is rounded down to page 0x600.
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> expected;
  } cases[] = {
      {"write", {WritePacket(0x100, four)}, {{0x100, four}}},
      {"largest write", {WritePacket(0x3F00, pattern)}, {{0x3F00, pattern}}},
      {"write wraps at 128 KB",
       {WritePacket(0x1FFFE, four)},
       {{0x1FFFE, {0x01, 0x02}}, {0x0, {0x03, 0x04}}}},
      {"address above the window", {WritePacket(0x80200, four)}, {{0x200, four}}},
      {"writes AND into flash",
       {WritePacket(0x10, std::vector<std::uint8_t>{0xF0, 0x0F, 0xFF}),
        WritePacket(0x10, std::vector<std::uint8_t>{0x3C, 0x3C, 0x00})},
       {{0x10, {0x30, 0x0C, 0x00}}}},
      {"page erase",
       {WritePacket(0x1FE, four), WritePacket(0x400, four), PageErasePacket(0x200)},
       {{0x1FE, {0x01, 0x02}}, {0x400, four}}},
      {"page erase masks the offset", {WritePacket(0x600, four), PageErasePacket(0x6FF)}, {}},
      {"mass erase", {WritePacket(0x0, four), WritePacket(0x1FF00, four), MassErasePacket()}, {}},
      {"refused erase forms leave flash alone",
       {WritePacket(0x0, four), FormLoaderPacket('E', 0x200, std::vector<std::uint8_t>{0x00}),
        FormLoaderPacket('E', 0, std::vector<std::uint8_t>{0x02})},
       {{0x0, four}}},
  };
  // A board for each row, so that each starts from erased flash.
  for (const auto& c : cases) {
    auto board = Start();
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    // The answers are not checked here, as one row sends erase packets that are meant to be
    // refused; the flash contents decide.
    for (const LoaderPacket& packet : c.packets) host.Send(packet);
    EXPECT_EQ(CloseAndReadDump(host), ErasedFlashWith(c.expected)) << c.name;
  }
}

TEST_F(DevsimTest, AnswersEachPacketKind) {
  const std::uint8_t erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const struct {
    const char* name;
    LoaderPacket packet;
    PacketResult result;
  } cases[] = {
      {"mass erase", MassErasePacket(), kAccepted},
      {"page erase", PageErasePacket(0x1FE00), kAccepted},
      {"write", WritePacket(0x12345, std::vector<std::uint8_t>{0xAA}), kAccepted},
      {"last word", VerifyLastWordPacket(erased), kAccepted},
      {"unknown command", FormLoaderPacket('X', 0, {}), kFailed},
      {"erase without data", FormLoaderPacket('E', 0, {}), kFailed},
      {"verify with 3 bytes", FormLoaderPacket('V', 0x80000000, std::vector<std::uint8_t>{1, 2, 3}),
       kFailed},
      {"run", RunPacket(0x1000), kAccepted},
  };
  // One board and one session serve the whole table, so a refused packet must not keep the
  // following ones from being answered. The run packet stands last because an accepted one resets
  // the board.
  auto board = Start();
  Host host(board->TerminalPath());
  ASSERT_TRUE(host.Opened());
  ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
  for (const auto& c : cases) EXPECT_EQ(host.Send(c.packet), c.result) << c.name;
}

// Writes bytes 0, 1, 2, ... 255, 0, 1, ... into the page at `offset`.
void WritePatternPage(Host& host, std::uint32_t offset) {
  std::vector<std::uint8_t> page(512);
  // The cast keeps the low 8 bits, so the values start again at 0 from byte 256.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i);
  // A write carries at most 250 bytes, so the page goes out as 250, 250 and 12.
  for (std::size_t at = 0; at < page.size(); at += 250) {
    const std::size_t n = std::min<std::size_t>(250, page.size() - at);
    // A failing ASSERT leaves this helper only. The calling test is marked as failed but carries
    // on with the page incomplete.
    ASSERT_EQ(host.Send(WritePacket(static_cast<std::uint32_t>(offset + at),
                                    std::span(page.data() + at, n))),
              kAccepted);
  }
}

TEST_F(DevsimTest, VerifyPairChecksSignatureAndLastWord) {
  const std::uint8_t erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Byte 508 holds 508 - 256 = 252, which is 0xFC.
  const std::uint8_t patternTail[4] = {0xFC, 0xFD, 0xFE, 0xFF};  // bytes 508..511
  const std::uint8_t wrongTail[4] = {0xFC, 0xFD, 0xFE, 0x00};
  const struct {
    const char* name;
    bool pattern;
    const std::uint8_t* lastWord;  // nothing: no last-word packet
    // Compared in full: 0x01748C85 has the right low 24 bits and is still refused because of its
    // top byte.
    std::uint32_t signature;
    PacketResult result;
  } cases[] = {
      {"erased page", false, erased, 0x5DCEF9, kAccepted},
      {"pattern page", true, patternTail, 0x748C85, kAccepted},
      {"erased page, wrong signature", false, erased, 0x5DCEF8, kFailed},
      {"pattern page, erased signature", true, patternTail, 0x5DCEF9, kFailed},
      {"pattern page, wrong last word", true, wrongTail, 0x748C85, kFailed},
      {"pattern page, top byte set", true, patternTail, 0x01748C85, kFailed},
      {"no last-word packet", false, nullptr, 0x5DCEF9, kFailed},
  };
  // A new board for each row, so no last word kept from an earlier row can help the row that sends
  // none.
  for (const auto& c : cases) {
    auto board = Start();
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    if (c.pattern) WritePatternPage(host, 0x1200);
    if (c.lastWord) {
      // The packet function wants a reference to an array of four bytes, while the table holds a
      // plain pointer so that it can be null. The cast restores the array type, which holds
      // because every non-null entry points at such an array.
      const std::uint8_t(&word)[4] = *reinterpret_cast<const std::uint8_t(*)[4]>(c.lastWord);
      // Accepted even for the wrong tail: the board merely keeps the word here and compares it
      // when the signature packet comes.
      EXPECT_EQ(host.Send(VerifyLastWordPacket(word)), kAccepted) << c.name;
    }
    EXPECT_EQ(host.Send(VerifySignaturePacket(0x1200, c.signature)), c.result) << c.name;
  }
}

TEST_F(DevsimTest, LastWordIsUsedForOneSignatureOnly) {
  const std::uint8_t erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  auto board = Start();
  Host host(board->TerminalPath());
  ASSERT_TRUE(host.Opened());
  ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
  EXPECT_EQ(host.Send(VerifyLastWordPacket(erased)), kAccepted);
  EXPECT_EQ(host.Send(VerifySignaturePacket(0x0, 0x5DCEF9)), kAccepted);
  // This page is erased as well, so both signature and last word would fit. It fails only because
  // the packet before has used up the stored word.
  EXPECT_EQ(host.Send(VerifySignaturePacket(0x200, 0x5DCEF9)), kFailed);
  // A page offset outside the 128 KB window is no page.
  EXPECT_EQ(host.Send(VerifyLastWordPacket(erased)), kAccepted);
  // Unlike a write address, this offset must not wrap: page 0 is erased and would have matched.
  EXPECT_EQ(host.Send(VerifySignaturePacket(0x20000, 0x5DCEF9)), kFailed);
}

TEST_F(DevsimTest, LogHasOneLinePerPacket) {
  {
    auto board = Start();
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    host.Send(WritePacket(0x100, std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0xAB}));
    host.Send(RunPacket(1));
    LoaderPacket bad = PageErasePacket(0x200);
    // One flipped bit in the last byte spoils the packet on its way. The board has to refuse it
    // and logs its kind as "?".
    bad.bytes[bad.size - 1] ^= 0x01;
    EXPECT_EQ(host.Send(bad), kFailed);
  }
  // Read after the block above has ended both host and board, so the last line is in the file.
  const std::vector<std::string> lines = ReadLines(Log());
  // Fields: command, address, data bytes or "-", answer byte, then arrival and answer times in
  // microseconds. The answer is 06 for an accepted packet and 15 for a refused one.
  const std::vector<std::string> shapes = {
      R"(W 00000100 010203AB 06 (\d+) (\d+))",
      R"(R 00000001 - 06 (\d+) (\d+))",
      R"(\? 00000200 01 15 (\d+) (\d+))",
  };
  ASSERT_EQ(lines.size(), shapes.size());
  long long previousIn = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, std::regex(shapes[i]))) << lines[i];
    const long long in = std::stoll(m[1]);
    const long long out = std::stoll(m[2]);
    EXPECT_GE(out, in) << lines[i];
    // Arrival times may be equal but must not go back from one line to the next.
    EXPECT_GE(in, previousIn) << lines[i];
    previousIn = in;
  }
}

TEST_F(DevsimTest, DumpHoldsEachChangeOnceItsAnswerHasCome) {
  auto board = Start();
  // The dump exists before any host has connected.
  ASSERT_EQ(ReadFileBytes(Dump()), ErasedFlashWith({})) << "no erased dump at start";
  Host host(board->TerminalPath());
  ASSERT_TRUE(host.Opened());
  ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
  const std::vector<std::uint8_t> four = {0x01, 0x02, 0x03, 0x04};
  // The steps build on one another on a single board, so each row gives the whole flash at that
  // point. The wrapping write puts 01 at 0x1FFFF and the other three bytes at 0 to 2, which the
  // page erase at 0x400 leaves alone.
  const struct {
    const char* name;
    LoaderPacket packet;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> flash;
  } steps[] = {
      {"write", WritePacket(0x400, four), {{0x400, four}}},
      {"wrapping write", WritePacket(0x1FFFF, four), {{0x400, four}, {0x1FFFF, four}}},
      {"page erase", PageErasePacket(0x400), {{0x1FFFF, four}}},
      {"mass erase", MassErasePacket(), {}},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(host.Send(step.packet), kAccepted) << step.name;
    // No close, no wait: the file is current when the answer is in.
    EXPECT_EQ(ReadFileBytes(Dump()), ErasedFlashWith(step.flash)) << step.name;
  }
}

TEST_F(DevsimTest, UnwritableFilesStopTheBoardAtStart) {
  for (const char* option : {"--dump", "--log"}) {
    // The parent folder does not exist, so the file cannot be created.
    Devsim board({option, dir_.File("missing-folder/file")});
    EXPECT_FALSE(board.Started()) << option;
    // The board has already ended by itself with status 1; Stop reports that status, not the
    // effect of the signal.
    EXPECT_EQ(board.Stop(SIGTERM), std::optional<int>(1)) << option;
  }
}

TEST_F(DevsimTest, BoardResetsWhenTheHostCloses) {
  auto board = Start();
  {
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    ASSERT_EQ(host.Send(WritePacket(0x0, std::vector<std::uint8_t>{0x12})), kAccepted);
    EXPECT_EQ(CloseAndReadDump(host)[0], 0x12);
  }
  // Flash survives the reset; the board waits for a probe again.
  Host again(board->TerminalPath());
  ASSERT_TRUE(again.Opened());
  // A second probe within one session gets no answer, so an ID here shows that the close has reset
  // the board.
  EXPECT_EQ(again.Probe(), "TOLM3107 Rev.  I 3");
  EXPECT_EQ(again.Send(WritePacket(0x1, std::vector<std::uint8_t>{0x34})), kAccepted);
  const std::vector<std::uint8_t> flash = CloseAndReadDump(again);
  // The byte from the first session is still there: a reset restarts the loader but does not touch
  // the flash.
  EXPECT_EQ(flash[0], 0x12);
  EXPECT_EQ(flash[1], 0x34);
}

TEST_F(DevsimTest, CloseAndReopenWhileTheBoardIsBusyStillResetsIt) {
  auto board = Start();
  Host first(board->TerminalPath());
  ASSERT_TRUE(first.Opened());
  ASSERT_EQ(first.Probe(), "TOLM3107 Rev.  I 3");
  // The board gets no time to look between the close and the next open.
  board->Signal(SIGSTOP);
  // The board is stopped by a signal here, so the close and the following open both happen before
  // it can look. It has to find out afterwards that a close took place.
  first.Close();
  Host second(board->TerminalPath());
  ASSERT_TRUE(second.Opened());
  // Must come before the probe, as a stopped board cannot answer.
  board->Signal(SIGCONT);
  // Without a reset this would be a repeated probe and give an empty string.
  EXPECT_EQ(second.Probe(), "TOLM3107 Rev.  I 3");
}

TEST_F(DevsimTest, RefusedSecondOpenerDoesNotResetTheBoard) {
  auto board = Start();
  Host host(board->TerminalPath());
  ASSERT_TRUE(host.Opened());
  ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
  // Other programs open and close the terminal before the board looks.
  board->Signal(SIGSTOP);
  for (int i = 0; i < 2; ++i) {
    // Lives for one pass of the loop, so the terminal is opened and closed twice while the first
    // host still holds it.
    Host intruder(board->TerminalPath());
    EXPECT_FALSE(intruder.Opened());
  }
  board->Signal(SIGCONT);
  EXPECT_EQ(host.Probe(), "") << "the board was reset under its host";
  // Silence alone could also mean a dead board; an accepted packet shows that the session goes on.
  EXPECT_EQ(host.Send(RunPacket(0)), kAccepted);
}

TEST_F(DevsimTest, RunPacketResetsTheBoardAndIsServedWithoutAProbe) {
  auto board = Start();
  {
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    EXPECT_EQ(host.Send(RunPacket(0)), kAccepted);
    // An ID in the same session, without a close, shows that the accepted run packet reset the
    // board.
    EXPECT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
  }
  // A run command alone, on a fresh connection, as the run button sends it.
  Host run(board->TerminalPath());
  ASSERT_TRUE(run.Opened());
  // No probe was sent on this connection, so the board has to take packets straight after a reset.
  EXPECT_EQ(run.Send(RunPacket(1)), kAccepted);
}

TEST_F(DevsimTest, RefuseAnswersTheNthPacketOfACommandWithoutEffect) {
  const std::vector<std::uint8_t> one = {0x11};
  const std::vector<std::uint8_t> two = {0x22};
  const std::uint8_t erased[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const struct {
    // A command letter and the number of the packet to refuse, counted from 1 among packets of
    // that command. Page and mass erase count together, as do last-word and signature packets:
    // with V:2 it is the first signature that is refused.
    const char* option;
    std::vector<LoaderPacket> packets;
    // One entry per packet. Only the numbered packet is refused: with W:2 the second write leaves
    // 0xFF at address 1, while the third goes through.
    std::vector<PacketResult> results;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> flash;
  } cases[] = {
      {"W:2",
       {WritePacket(0x0, one), WritePacket(0x1, two), WritePacket(0x2, two)},
       {kAccepted, kFailed, kAccepted},
       {{0x0, {0x11, 0xFF, 0x22}}}},
      {"E:1",
       {WritePacket(0x0, one), PageErasePacket(0x0), PageErasePacket(0x0)},
       {kAccepted, kFailed, kAccepted},
       {}},
      {"E:1",
       {WritePacket(0x0, one), MassErasePacket(), WritePacket(0x1, one)},
       {kAccepted, kFailed, kAccepted},
       {{0x0, {0x11, 0x11}}}},
      {"V:2",
       {VerifyLastWordPacket(erased), VerifySignaturePacket(0x0, 0x5DCEF9),
        VerifyLastWordPacket(erased), VerifySignaturePacket(0x0, 0x5DCEF9)},
       {kAccepted, kFailed, kAccepted, kAccepted},
       {}},
      {"V:1",
       {VerifyLastWordPacket(erased), VerifySignaturePacket(0x0, 0x5DCEF9)},
       {kFailed, kFailed},  // the refused last word was not kept
       {}},
      {"R:1",
       {RunPacket(0), RunPacket(0), WritePacket(0x0, one)},
       {kFailed, kAccepted, kAccepted},
       {{0x0, one}}},
  };
  for (const auto& c : cases) {
    auto board = Start({"--refuse", c.option});
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    std::vector<PacketResult> results;
    for (const LoaderPacket& packet : c.packets) results.push_back(host.Send(packet));
    // Compared as one list after all packets are sent, so a failure shows the whole sequence of
    // answers.
    EXPECT_EQ(results, c.results) << c.option;
    EXPECT_EQ(CloseAndReadDump(host), ErasedFlashWith(c.flash)) << c.option;
  }
}

TEST_F(DevsimTest, RefusedRunDoesNotResetTheBoard) {
  auto board = Start({"--refuse", "R:1"});
  Host host(board->TerminalPath());
  ASSERT_TRUE(host.Opened());
  ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
  EXPECT_EQ(host.Send(RunPacket(0)), kFailed);
  // The counterpart of the accepted run: no reset took place, so the probe counts as a repeat and
  // stays unanswered.
  EXPECT_EQ(host.Probe(), "");
}

TEST_F(DevsimTest, SilentFromNAnswersNothingFromThatPacketOn) {
  auto board = Start({"--silent-from", "3"});
  {
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    EXPECT_EQ(host.Send(WritePacket(0x0, std::vector<std::uint8_t>{0x01})), kAccepted);
    EXPECT_EQ(host.Send(WritePacket(0x1, std::vector<std::uint8_t>{0x02})), kAccepted);
    // The third packet overall, whatever its command. It gets no answer and has no effect either,
    // so address 2 still reads 0xFF below.
    EXPECT_EQ(host.Send(WritePacket(0x2, std::vector<std::uint8_t>{0x03})), kFailed);
    EXPECT_EQ(host.Send(RunPacket(0)), kFailed);
    const std::vector<std::uint8_t> flash = CloseAndReadDump(host);
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 3),
              (std::vector<std::uint8_t>{0x01, 0x02, 0xFF}));
  }
  // Not even after a reset.
  Host again(board->TerminalPath());
  ASSERT_TRUE(again.Opened());
  EXPECT_EQ(again.Probe(), "");
  const std::vector<std::string> lines = ReadLines(Log());
  // The two unanswered packets are logged as well, with "--" for the answer and 0 for its time.
  // Probes leave no line, or there would be more than four.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(W 00000002 03 -- \d+ 0)"))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(R 00000000 - -- \d+ 0)"))) << lines[3];
}

// A board that is not in its boot loader: no ID string, no answer to a
// packet, however often the host tries.
TEST_F(DevsimTest, AsleepAnswersNothingAtAll) {
  auto board = Start({"--asleep"});
  // A new connection each time, to show that closing and reopening does not wake the board.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    EXPECT_EQ(host.Probe(), "");
    EXPECT_EQ(host.Send(PageErasePacket(0)), kFailed);
  }
  const std::vector<std::string> lines = ReadLines(Log());
  // One line for each erase packet: the board records what arrives even though it answers nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(E 00000000 \S+ -- \d+ 0)"))) << lines[0];
}

TEST_F(DevsimTest, DropAnswerCarriesOutThePacketButLosesItsAnswerOnce) {
  auto board = Start({"--drop-answer", "2"});
  {
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    EXPECT_EQ(host.Send(WritePacket(0x0, std::vector<std::uint8_t>{0x01})), kAccepted);
    // The host sees a failure although the byte has been written. This is what sets the option
    // apart from a refused packet, which changes nothing.
    EXPECT_EQ(host.Send(WritePacket(0x1, std::vector<std::uint8_t>{0x02})), kFailed);
    // Sending the same write again does no harm: flash takes the AND of old and new, and 0x02 AND
    // 0x02 is 0x02.
    EXPECT_EQ(host.Send(WritePacket(0x1, std::vector<std::uint8_t>{0x02})), kAccepted);
    EXPECT_EQ(host.Send(RunPacket(0)), kAccepted);
    const std::vector<std::uint8_t> flash = CloseAndReadDump(host);
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 3),
              (std::vector<std::uint8_t>{0x01, 0x02, 0xFF}));
  }
  // Once per board: the second packet of a new session is answered.
  Host again(board->TerminalPath());
  ASSERT_TRUE(again.Opened());
  ASSERT_EQ(again.Probe(), "TOLM3107 Rev.  I 3");
  EXPECT_EQ(again.Send(WritePacket(0x2, std::vector<std::uint8_t>{0x03})), kAccepted);
  EXPECT_EQ(again.Send(WritePacket(0x3, std::vector<std::uint8_t>{0x04})), kAccepted);
  // The board logs a packet after answering it: its last line is written
  // once it has stopped.
  again.Close();
  ASSERT_EQ(board->Stop(SIGTERM), std::optional<int>(0));
  const std::vector<std::string> lines = ReadLines(Log());
  // Four packets from the first session and two from the second.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(W 00000001 02 -- \d+ 0)"))) << lines[1];
  // The repeat of the same write, this time with its answer 06 and a real answer time.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(W 00000001 02 06 \d+ \d+)"))) << lines[2];
}

TEST_F(DevsimTest, LatencyHoldsEachAnswerBeyondItsWireTime) {
  const struct {
    std::vector<std::string> options;
    std::size_t dataBytes;
    // Latency plus line time at 10 bits a byte. A packet has 9 bytes besides its data, and the
    // answer adds one, so 16 data bytes make 26 on the line: about 2257 µs, or 3257 µs with the
    // latency. For 250 data bytes it is about 23569 µs. The first row gives no baud rate and so
    // counts latency alone.
    double minimumUs;  // from the packet's first byte to its answer
  } cases[] = {
      {{"--latency-us", "5000"}, 16, 5000},
      {{"--latency-us", "1000", "--baud", "115200"}, 16, 1000 + 26 * 10e6 / 115200},
      {{"--latency-us", "1000", "--baud", "115200"}, 250, 1000 + 260 * 10e6 / 115200},
  };
  for (const auto& c : cases) {
    // Every row uses the same log path; removing the file ensures that the five lines counted
    // below come from this board.
    std::filesystem::remove(Log());
    auto board = Start(c.options);
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    const std::vector<std::uint8_t> data(c.dataBytes, 0x5A);
    for (std::uint32_t i = 0; i < 5; ++i) {
      // The addresses are 256 apart and a write has at most 250 bytes, so the writes do not
      // overlap.
      ASSERT_EQ(host.Send(WritePacket(0x1000 + 256 * i, data)), kAccepted);
    }
    host.Close();
    // The last log line is written after its answer, so the board has to end before the log is
    // read.
    ASSERT_EQ(board->Stop(SIGTERM), std::optional<int>(0));
    const std::vector<std::string> lines = ReadLines(Log());
    ASSERT_EQ(lines.size(), 5u);
    const std::regex shape(R"(W [0-9A-F]{8} (5A)+ 06 (\d+) (\d+))");
    for (const std::string& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
      // Groups 2 and 3 are the times; group 1 is the repeated data byte.
      EXPECT_GE(static_cast<double>(std::stoll(m[3]) - std::stoll(m[2])), c.minimumUs) << line;
    }
  }
}

TEST_F(DevsimTest, NoiseAnswersTheFirstProbeAfterEachReset) {
  auto board = Start({"--noise", "#garbage!"});
  for (int session = 0; session < 2; ++session) {
    Host host(board->TerminalPath());
    ASSERT_TRUE(host.Opened());
    EXPECT_EQ(host.Probe(), "#garbage!") << session;
    // The noise takes the place of one answer and does not use up the ID, so a host that probes
    // again still gets it.
    EXPECT_EQ(host.Probe(), "TOLM3107 Rev.  I 3") << session;
    EXPECT_EQ(host.Send(RunPacket(0)), kAccepted);
    // Noise rather than silence or the ID: the run packet has started the sequence over within the
    // same session.
    EXPECT_EQ(host.Probe(), "#garbage!") << "after the run packet's reset";
    host.Close();
    // Let the board see the close before the next session opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST_F(DevsimTest, SplitIdArrivesInTwoReads) {
  const struct {
    std::vector<std::string> options;
    const char* baud;
    // What the first read returns. The pause before the rest must be longer than that read lasts,
    // or both parts would arrive together: 300 ms against 233 ms at 9600 baud, 100 ms against 42
    // ms at 115200.
    std::string first;
    std::string second;
  } cases[] = {
      {{"--split", "3"}, "9600", "TOL", "M3107 Rev.  I 3"},  // 300 ms apart, 233 ms reads
      {{"--split", "6", "--split-delay", "100"}, "115200", "TOLM31", "07 Rev.  I 3"},  // 42 ms
      {{"--split", "18"}, "9600", "TOLM3107 Rev.  I 3", ""},  // nothing left to split off
  };
  for (const auto& c : cases) {
    auto board = Start(c.options);
    Host host(board->TerminalPath(), c.baud);
    ASSERT_TRUE(host.Opened());
    EXPECT_EQ(host.Probe(), c.first) << c.options[1];
    // The rest comes within the split delay plus a read or two.
    std::string rest;
    // Stops as soon as the rest is complete, after three reads at most. In the last row nothing is
    // outstanding, so no read is made.
    for (int i = 0; i < 3 && rest.size() < c.second.size(); ++i) rest += host.ReadText();
    EXPECT_EQ(rest, c.second) << c.options[1];
  }
}

TEST_F(DevsimTest, LateAnswersLeaveAfterTheirDelay) {
  const struct {
    const char* late;
    const char* baud;
    PacketResult result;
    // A lower bound only, since a busy machine can add time. In the failing row it is the host's
    // own wait of 210 ms that is measured, not the board's 300 ms.
    double atLeastMs;
  } cases[] = {
      {"30", "9600", kAccepted, 30},  // inside the 210 ms read
      {"100", "9600", kAccepted, 100},
      {"300", "9600", kFailed, 210},  // after it
      // Beyond the 19 ms read time-out at this rate, within the time an
      // answer is still waited for.
      {"25", "115200", kAccepted, 25},
  };
  for (const auto& c : cases) {
    auto board = Start({"--late", c.late});
    Host host(board->TerminalPath(), c.baud);
    ASSERT_TRUE(host.Opened());
    ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
    // Taken before the packet is sent, so the measured time includes sending it and cannot come
    // out shorter than the delay.
    const auto start = TestClock::now();
    EXPECT_EQ(host.Send(RunPacket(0)), c.result) << c.late << " ms at " << c.baud;
    EXPECT_GE(MillisecondsSince(start), c.atLeastMs) << c.late << " ms at " << c.baud;
  }
}

TEST_F(DevsimTest, WireTimeEmulationHoldsAnswersForThePacketsLineTime) {
  constexpr int kBaud = 19200;
  constexpr int kPackets = 100;
  auto board = Start({"--baud", std::to_string(kBaud)});
  Host host(board->TerminalPath(), "19200");
  ASSERT_TRUE(host.Opened());

  // The ID: the probe byte and 18 characters, 19 × 10 bits.
  const std::uint8_t probe = kProbeByte;
  std::uint32_t written = 0;
  auto start = TestClock::now();
  host.Port().Write(&probe, 1, written);
  ASSERT_EQ(host.ReadText(18), "TOLM3107 Rev.  I 3");
  // 190 bits at 19200 baud take about 9.9 ms. A terminal without emulated line time would deliver
  // the ID almost at once.
  EXPECT_GE(MillisecondsSince(start), 19.0 * 10 * 1000 / kBaud);

  // Packets of 73 bytes on the line, and their answer byte: 38.5 ms each.
  const std::vector<std::uint8_t> data(64, 0x5A);
  // 64 data bytes and 9 others make 73, plus the answer byte: 740 bits, about 38.54 ms.
  const double wireMs = (73 + 1) * 10 * 1000.0 / kBaud;
  // Restarted so that the ID exchange is not counted with the packets.
  start = TestClock::now();
  for (int i = 0; i < kPackets; ++i) {
    ASSERT_EQ(host.Send(WritePacket(0x1000 + 64 * i, data)), kAccepted) << i;
  }
  const double elapsed = MillisecondsSince(start);
  EXPECT_GE(elapsed, kPackets * wireMs);
  // A loaded machine delays both sides now and then; a line time counted
  // twice would still double the total.
  EXPECT_LE(elapsed, kPackets * wireMs * 1.5);

  // Each answer in the log left no earlier than its packet's line time.
  host.Close();
  ASSERT_EQ(board->Stop(SIGTERM), std::optional<int>(0));
  const std::vector<std::string> lines = ReadLines(Log());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kPackets));
  const std::regex shape(R"(W [0-9A-F]{8} (5A){64} 06 (\d+) (\d+))");
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    // The log is in microseconds, so the limit is 38541 after the cast drops the fraction. It
    // includes the answer byte's own time on the line.
    EXPECT_GE(std::stoll(m[3]) - std::stoll(m[2]), static_cast<long long>(wireMs * 1000)) << line;
  }
}

TEST_F(DevsimTest, EndsCleanlyOnTerminatingSignals) {
  for (const int signal : {SIGTERM, SIGINT}) {
    const std::string link = dir_.File("link");
    // Removed so that the dump read after the stop cannot be the one from the previous signal's
    // pass.
    std::filesystem::remove(Dump());
    // Built directly rather than through Start(), because the test stops the board itself and
    // needs no log.
    Devsim board({"--link", link, "--dump", Dump()});
    ASSERT_TRUE(board.Started());
    {
      Host host(link);
      ASSERT_TRUE(host.Opened());
      ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
      ASSERT_EQ(host.Send(WritePacket(0x20, std::vector<std::uint8_t>{0x00})), kAccepted);
      // The board is stopped while the host still has the port open.
      EXPECT_EQ(board.Stop(signal), std::optional<int>(0)) << signal;
    }
    const std::vector<std::uint8_t> flash = ReadFileBytes(Dump());
    // Ends the test on a short or missing dump, before the next line indexes into it.
    ASSERT_EQ(flash.size(), kFlashBytes) << signal;
    EXPECT_EQ(flash[0x20], 0x00);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << signal;
  }
}

// A board that holds an earlier build from its start, and one that answers
// a packet with a byte too many.
TEST_F(DevsimTest, FlashStartsFromADumpAndExtraAnswerSendsOneByteMore) {
  // Bytes that an erased flash would not hold, so the checks can tell a loaded image from a blank
  // start.
  const std::vector<std::uint8_t> start = ErasedFlashWith({{0x200, {0x12, 0x34}}});
  WriteFile(dir_.File("start.bin"), std::string(start.begin(), start.end()));
  auto board = Start({"--flash", dir_.File("start.bin"), "--extra-answer", "2"});
  EXPECT_EQ(ReadFileBytes(Dump()), start) << "the dump holds the flash from the start";
  Host host(board->TerminalPath());
  ASSERT_TRUE(host.Opened());
  ASSERT_EQ(host.Probe(), "TOLM3107 Rev.  I 3");
  EXPECT_EQ(host.Send(WritePacket(0x0, std::vector<std::uint8_t>{0x01})), kAccepted);
  // SendPacket has taken the single answer byte, so nothing may be left on the line.
  EXPECT_EQ(host.ReadText(2), "") << "one answer to the first packet";
  EXPECT_EQ(host.Send(WritePacket(0x1, std::vector<std::uint8_t>{0x02})), kAccepted);
  // SendPacket returns after the first answer; the surplus 06 is still waiting and is picked up by
  // this read.
  EXPECT_EQ(host.ReadText(2), "\x06") << "a second answer to the second packet";
  // Only the two written bytes may differ; the bytes loaded at 0x200 have to survive.
  std::vector<std::uint8_t> after = start;
  after[0] = 0x01;
  after[1] = 0x02;
  EXPECT_EQ(CloseAndReadDump(host), after);

  // One file is missing and the other, the log, exists but does not have the size of a flash
  // image. Both end the board with status 1.
  for (const std::string& flash : {dir_.File("missing.bin"), Log()}) {
    Devsim refused({"--flash", flash});
    EXPECT_FALSE(refused.Started()) << flash;
    EXPECT_EQ(refused.Stop(SIGTERM), std::optional<int>(1)) << flash;
  }
}

TEST_F(DevsimTest, BadOptionsAreRefused) {
  // Packet numbers count from 1, so 0 is refused, and numbers must be whole and not negative,
  // without trailing text such as "ms". An option without its value and an unknown option are
  // refused too.
  const std::vector<std::vector<std::string>> cases = {
      {"--id", "TOLM3107 Rev.  I 3 1234567"},  // 25 bytes
      {"--refuse", "X:1"},
      {"--refuse", "W:0"},
      {"--refuse", "W1"},
      {"--silent-from", "0"},
      {"--baud", "fast"},
      {"--late", "-5"},
      {"--latency-us", "-1"},
      {"--latency-us", "1ms"},
      {"--drop-answer", "0"},
      {"--extra-answer", "0"},
      {"--split"},
      {"--frobnicate", "1"},
  };
  for (const auto& options : cases) {
    Devsim board(options);
    EXPECT_FALSE(board.Started()) << options[0];
    // Status 2 stands for a bad command line, as opposed to 1 for a file or link that cannot be
    // used.
    EXPECT_EQ(board.Stop(SIGTERM), std::optional<int>(2)) << options[0];
  }
}

TEST_F(DevsimTest, LinkNeverReplacesAFile) {
  const std::string file = dir_.File("precious");
  { std::ofstream(file) << "keep"; }
  // The stream above is closed at the end of its own block, so its text is on disk before the
  // board starts.
  Devsim board({"--link", file});
  EXPECT_FALSE(board.Started());
  EXPECT_EQ(board.Stop(SIGTERM), std::optional<int>(1));
  // Refusing is not enough: the file must also keep its contents.
  EXPECT_EQ(ReadFileBytes(file), Bytes("keep"));
}

}  // namespace

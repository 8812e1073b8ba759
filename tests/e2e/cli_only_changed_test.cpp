// With OnlyChanged the job asks the board which of the file's pages already
// hold their contents and erases, writes and verifies only the others; the
// board ends up holding exactly the file either way.
#include <gtest/gtest.h>

#include <set>

#include "config/profile.h"
#include "e2e/cli_job.h"

namespace {

constexpr std::uint32_t kPage = 512;

// The board as a second job finds it: the first job's packets are left out
// of its log.
struct SecondJob {
  Program::Result run;
  std::vector<LoggedPacket> packets;
};

void CheckOnlyChangedPages(const Board& board) {
  ProfileWriteString(board.Dir() + "/run.ini", "Flash", "OnlyChanged", "Yes");
}

// Flashes `first` with a plain verified job, then `second` with the page
// check, on the same board.
SecondJob FlashTwice(Board& board, const std::vector<HexRec>& first,
                     const std::vector<HexRec>& second, bool halfwords,
                     const std::vector<std::string>& options) {
  const auto full = RunCli(board, WriteHex(board, "first.hex", first), {"fv=y"});
  EXPECT_EQ(full.exitCode, 0) << full.out << full.err;
  JobShape shape = JobShape().WithVerify();
  if (halfwords) shape.WithHalfwords();
  const std::size_t firstPackets = ExpectedPackets(first, shape).size();
  CheckOnlyChangedPages(board);
  SecondJob job;
  job.run = RunCli(board, WriteHex(board, "second.hex", second), options);
  board.Stop();
  const auto log = board.Log();
  EXPECT_GE(log.size(), firstPackets);
  if (log.size() >= firstPackets) job.packets.assign(log.begin() + firstPackets, log.end());
  return job;
}

// The pages that packets of `command` went to (erase and signature packets
// carry a page offset; writes any address inside their page).
std::set<std::uint32_t> PagesOf(const std::vector<LoggedPacket>& packets, char command) {
  std::set<std::uint32_t> pages;
  for (const auto& packet : packets) {
    if (packet.command == command && packet.address != 0x80000000) {
      pages.insert((packet.address % 0x20000) / kPage);
    }
  }
  return pages;
}

// Eight pages of 16-byte records.
std::vector<HexRec> Build(std::uint8_t seed) {
  std::vector<HexRec> records;
  for (std::uint32_t at = 0; at < 8 * kPage; at += 16) {
    records.push_back({at, Pattern(16, static_cast<std::uint8_t>(seed + at / 16))});
  }
  return records;
}

TEST(CliOnlyChanged, WritesOnlyThePagesThatDiffer) {
  Board board;
  ASSERT_TRUE(board.Started());
  const auto before = Build(1);
  auto after = before;
  after[3].data[5] ^= 0x5A;               // page 0
  after[5 * kPage / 16].data[0] ^= 0x01;  // page 5
  const auto job = FlashTwice(board, before, after, false, {"fv=y"});

  EXPECT_EQ(job.run.exitCode, 0) << job.run.out << job.run.err;
  EXPECT_TRUE(HasLinesInOrder(
      job.run.out, {"Checking 8 pages for changes ...", "6 of 8 pages unchanged, 2 to write.",
                    "Erasing 2 pages of 512 bytes each.", "Downloading ... 1024 bytes",
                    "Verifying ... 1024 bytes", "Flashing Complete."}))
      << job.run.out;
  EXPECT_EQ(PagesOf(job.packets, 'E'), (std::set<std::uint32_t>{0, 5}));
  EXPECT_EQ(PagesOf(job.packets, 'W'), (std::set<std::uint32_t>{0, 5}));
  // Every page is asked once; the two written ones are verified again.
  std::size_t signatures = 0;
  for (const auto& packet : job.packets) {
    if (packet.command == 'V' && packet.address != 0x80000000) ++signatures;
  }
  EXPECT_EQ(signatures, 8u + 2u);
  EXPECT_TRUE(board.Dump() == FlashAfter(after)) << "the flash differs from the new file";
}

TEST(CliOnlyChanged, RewritesAPageThatHoldsBytesTheFileNoLongerHas) {
  Board board;
  ASSERT_TRUE(board.Started());
  // Page 0 held 32 bytes; the new build has only the first 16 of them, so
  // the other 16 must be erased.
  const std::vector<HexRec> before = {{0, Pattern(32, 7)}, {kPage, Pattern(16, 9)}};
  const std::vector<HexRec> after = {{0, Pattern(16, 7)}, {kPage, Pattern(16, 9)}};
  const auto job = FlashTwice(board, before, after, false, {"fv=n"});

  EXPECT_EQ(job.run.exitCode, 0) << job.run.out << job.run.err;
  EXPECT_EQ(PagesOf(job.packets, 'E'), (std::set<std::uint32_t>{0}));
  EXPECT_TRUE(board.Dump() == FlashAfter(after)) << "the flash differs from the new file";
}

TEST(CliOnlyChanged, NothingIsErasedWhenTheBoardHoldsTheFile) {
  Board board({"--id", "TOLM3107 Rev.  H 3"});
  ASSERT_TRUE(board.Started());
  // Odd addresses on a part that programs halfwords: the page check compares
  // what the padded writes left behind.
  const std::vector<HexRec> records = {{0x101, Pattern(15, 3)}, {0x3FF, Pattern(4, 4)}};
  const auto job = FlashTwice(board, records, records, true, {"fv=y"});

  EXPECT_EQ(job.run.exitCode, 0) << job.run.out << job.run.err;
  EXPECT_TRUE(
      HasLinesInOrder(job.run.out, {"3 of 3 pages unchanged, 0 to write.", "Flashing Complete."}))
      << job.run.out;
  EXPECT_TRUE(PagesOf(job.packets, 'E').empty());
  EXPECT_TRUE(PagesOf(job.packets, 'W').empty());
  EXPECT_TRUE(board.Dump() == FlashAfter(records)) << "the flash differs from the file";
}

TEST(CliOnlyChanged, HalfwordPartGivesTheFlashOfAFullJob) {
  Board board({"--id", "TOLM3107 Rev.  H 3"});
  ASSERT_TRUE(board.Started());
  const std::vector<HexRec> before = {{0x101, Pattern(15, 3)}, {0x401, Pattern(9, 4)}};
  const std::vector<HexRec> after = {{0x101, Pattern(15, 3)}, {0x401, Pattern(9, 5)}};
  const auto job = FlashTwice(board, before, after, true, {"fv=y"});

  EXPECT_EQ(job.run.exitCode, 0) << job.run.out << job.run.err;
  EXPECT_EQ(PagesOf(job.packets, 'E'), (std::set<std::uint32_t>{2}));
  std::vector<HexRec> padded;
  padded.reserve(after.size());
  for (const auto& record : after) padded.push_back(PaddedToHalfwords(record));
  EXPECT_TRUE(board.Dump() == FlashAfter(padded)) << "the flash differs from a full job's";
}

// A board that refuses every verify packet never confirms a page: every
// page is erased and written as in a job without the check.
TEST(CliOnlyChanged, ABoardThatRefusesEveryVerifyGetsEveryPage) {
  std::vector<std::string> options;
  for (int n = 1; n <= 64; ++n) {
    options.insert(options.end(), {"--refuse", "V:" + std::to_string(n)});
  }
  Board board(options);
  ASSERT_TRUE(board.Started());
  const auto records = Build(2);
  CheckOnlyChangedPages(board);
  const auto run = RunCli(board, WriteHex(board, "image.hex", records), {"fv=n"});
  board.Stop();

  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLinesInOrder(
      run.out, {"0 of 8 pages unchanged, 8 to write.", "Erasing 8 pages of 512 bytes each."}))
      << run.out;
  const auto log = board.Log();
  EXPECT_EQ(PagesOf(log, 'E').size(), 8u);
  EXPECT_TRUE(board.Dump() == FlashAfter(records)) << "the flash differs from the file";

  // With verify the refusals still fail the job, as they always have.
  Board refusing(options);
  ASSERT_TRUE(refusing.Started());
  CheckOnlyChangedPages(refusing);
  const auto verified = RunCli(refusing, WriteHex(refusing, "image.hex", records), {"fv=y"});
  EXPECT_EQ(verified.exitCode, 5) << verified.out << verified.err;
}

TEST(CliOnlyChanged, MassEraseIgnoresTheCheck) {
  Board board;
  ASSERT_TRUE(board.Started());
  CheckOnlyChangedPages(board);
  const auto run = RunCli(board, WriteHex(board, "image.hex", Build(3)), {"fe=y"});
  board.Stop();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("Checking"), std::string::npos) << run.out;
  for (const auto& packet : board.Log()) EXPECT_NE(packet.command, 'V');
}

}  // namespace

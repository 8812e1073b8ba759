/*
 * Runs the serial counter on files in a temporary folder. The file holds the next number as text
 * with a line end; TakeSerialNumber returns that number and leaves the one after it in the file,
 * while PeekSerialCounter only looks. The tests cover start values, contents that must be refused
 * and several threads taking at once.
 */
#include "production/serial_counter.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

constexpr std::uint64_t kLargest = 0xFFFFFFFF;

TEST(SerialCounter, TakesTheNumberAndLeavesTheNextOnTheDisk) {
  TempDir dir;
  const std::string counter = dir.File("serial.txt");
  WriteFile(counter, "1000\n");
  // Looking ahead must not use up the number: the take below still gets 1000.
  EXPECT_EQ(PeekSerialCounter(counter, std::nullopt).number, 1000u);
  const CounterOutcome first = TakeSerialNumber(counter, std::nullopt, kLargest);
  ASSERT_TRUE(first.Ok()) << first.error;
  EXPECT_EQ(first.number, 1000u);
  EXPECT_EQ(ReadFile(counter), "1001\n");
  EXPECT_EQ(TakeSerialNumber(counter, std::nullopt, kLargest).number, 1001u);
  EXPECT_EQ(ReadFile(counter), "1002\n");
}

TEST(SerialCounter, StartBeginsAMissingCounterAndNeverSetsOneBack) {
  struct Case {
    const char* content;  // nullptr: no file
    std::uint64_t start;
    std::uint64_t taken;
  };
  const Case cases[] = {
      {nullptr, 500, 500},  // created
      {"", 500, 500},       // an empty file, as a lock leaves it
      {"300\n", 500, 500},  // raised
      {"900\n", 500, 900},  // kept: never back
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string counter = dir.File("serial.txt");
    if (c.content) WriteFile(counter, c.content);
    const CounterOutcome taken = TakeSerialNumber(counter, c.start, kLargest);
    ASSERT_TRUE(taken.Ok()) << taken.error;
    // The larger of file content and start wins: 300 with start 500 gives 500, 900 with start 500
    // gives 900.
    EXPECT_EQ(taken.number, c.taken);
    EXPECT_EQ(ReadFile(counter), std::to_string(c.taken + 1) + "\n");
  }
}

TEST(SerialCounter, RefusesACounterItCanNotUseAndLeavesItAsItWas) {
  struct Case {
    const char* content;  // nullptr: no file
    const char* says;
    std::uint64_t largest = kLargest;
  };
  // The long row of nines does not fit 64 bits and is refused like other text. In the last row
  // 1000 is a proper number but lies above that row's limit of 999.
  const Case cases[] = {
      {nullptr, "write the first serial number into it"},
      {"", "--serial-start N"},
      {"abc\n", "does not hold a number"},
      {"12 34\n", "does not hold a number"},
      {"-5\n", "does not hold a number"},
      {"0x10\n", "does not hold a number"},
      {"99999999999999999999999\n", "does not hold a number"},
      {"1000\n", "past the largest number", 999},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string counter = dir.File("serial.txt");
    if (c.content) WriteFile(counter, c.content);
    const CounterOutcome taken = TakeSerialNumber(counter, std::nullopt, c.largest);
    EXPECT_FALSE(taken.Ok()) << (c.content ? c.content : "(none)");
    EXPECT_NE(taken.error.find(c.says), std::string::npos) << taken.error;
    EXPECT_NE(taken.error.find(counter), std::string::npos) << taken.error;
    if (c.content) {
      EXPECT_EQ(ReadFile(counter), c.content);
    }
  }
}

// Threads of one program take turns on the lock as programs do: every
// number is given once, and the counter ends past all of them.
TEST(SerialCounter, TakersAtOnceEachGetADifferentNumber) {
  TempDir dir;
  const std::string counter = dir.File("serial.txt");
  WriteFile(counter, "1\n");
  constexpr std::size_t kTakers = 4;
  constexpr std::size_t kTakes = 25;
  std::vector<std::vector<std::uint64_t>> got(kTakers);
  std::vector<std::thread> threads;
  threads.reserve(kTakers);
  for (std::size_t t = 0; t < kTakers; ++t) {
    // t is captured by value, since the loop changes it while threads run. Each thread appends
    // only to its own vector, and got has its full size beforehand, so this needs no lock.
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < kTakes; ++i) {
        const CounterOutcome taken = TakeSerialNumber(counter, std::nullopt, kLargest);
        // A failed take is not reported here; it shows later as fewer than 100 numbers.
        if (taken.Ok()) got[t].push_back(taken.number);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint64_t> all;
  for (const auto& numbers : got) all.insert(numbers.begin(), numbers.end());
  // The set drops duplicates, so 100 entries mean no number came twice. With 1 as the lowest and
  // 100 as the highest, none was skipped either, and the file must hold 101.
  EXPECT_EQ(all.size(), kTakers * kTakes);
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), kTakers * kTakes);
  EXPECT_EQ(ReadFile(counter), std::to_string(kTakers * kTakes + 1) + "\n");
}

}  // namespace

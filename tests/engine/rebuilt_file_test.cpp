// The rule that tells when a rebuilt file may be flashed, driven through a
// scripted watch: each wait first does what the build does meanwhile (writes
// a piece of the file), then tells what the watch would have seen.
#include "engine/rebuilt_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/hex_text.h"

namespace {

using std::chrono::milliseconds;

const std::string kFirstHalf = Record(0x0000, {1, 2, 3, 4}) + Record(0x0004, {5, 6, 7, 8});
const std::string kEnd = Record(0, {}, 1);
const std::string kWhole = kFirstHalf + kEnd;
const std::string kOther = Record(0x0200, {9, 9}) + kEnd;

std::string Path() {
  return ScratchPath("rebuilt.hex");
}

JobFileRead ReadWhole() {
  return [] { return ReadJobHexFile(Path()); };
}

void Write(const std::string& text) {
  std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
}

class ScriptedChanges : public FileChanges {
 public:
  struct Step {
    std::function<void()> meanwhile;  // what happens to the file before the wait ends
    FileWatchEvent seen;
  };
  explicit ScriptedChanges(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

  FileWatchEvent Wait(std::optional<milliseconds> limit) override {
    limits.push_back(limit);
    if (steps_.empty()) return FileWatchEvent::kStopped;  // the script ran out
    const Step step = steps_.front();
    steps_.pop_front();
    if (step.meanwhile) step.meanwhile();
    return step.seen;
  }
  bool Done() const { return steps_.empty(); }

  std::vector<std::optional<milliseconds>> limits;

 private:
  std::deque<Step> steps_;
};

ScriptedChanges::Step Writes(const std::string& text) {
  return {[text] { Write(text); }, FileWatchEvent::kChanged};
}
ScriptedChanges::Step Removes() {
  return {[] { std::remove(Path().c_str()); }, FileWatchEvent::kChanged};
}
const ScriptedChanges::Step kQuiet{nullptr, FileWatchEvent::kQuiet};

// The data bytes of a reading, in order.
std::vector<std::uint8_t> DataOf(const JobHexFileReading& reading) {
  std::vector<std::uint8_t> bytes;
  for (const JobRecord& record : reading.file.records) {
    bytes.insert(bytes.end(), record.data.begin(), record.data.end());
  }
  return bytes;
}

struct RebuildCase {
  const char* name;
  std::vector<ScriptedChanges::Step> steps;
  std::string expectedFile;  // the version the wait must give
  int passedOver;            // versions read and found not whole
};

// Failures name the case, not its bytes.
void PrintTo(const RebuildCase& c, std::ostream* out) {
  *out << c.name;
}

class RebuiltFileRule : public testing::TestWithParam<RebuildCase> {};

TEST_P(RebuiltFileRule, GivesOnlyAWholeVersionThatStayedStill) {
  const RebuildCase& c = GetParam();
  Write("stale contents\n");
  ScriptedChanges changes(c.steps);
  int passedOver = 0;
  const RebuiltFile next =
      WaitForRebuiltFile(changes, ReadWhole(), [&](const JobHexFileReading& reading) {
        ++passedOver;
        EXPECT_FALSE(IsWholeFile(reading));
      });
  ASSERT_EQ(next.end, FileWatchEvent::kChanged);
  EXPECT_TRUE(changes.Done()) << "the wait ended before the script did";
  EXPECT_TRUE(IsWholeFile(next.reading));
  Write(c.expectedFile);
  EXPECT_EQ(DataOf(next.reading), DataOf(ReadJobHexFile(Path())));
  EXPECT_EQ(passedOver, c.passedOver);
  // The first wait has no end; the stillness is asked for as 200 ms.
  ASSERT_FALSE(changes.limits.empty());
  EXPECT_FALSE(changes.limits.front().has_value());
  EXPECT_NE(
      std::find(changes.limits.begin(), changes.limits.end(), std::optional(kRebuiltFileStillTime)),
      changes.limits.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebuiltFileRule,
    testing::Values(RebuildCase{"WrittenAtOnce", {Writes(kWhole), kQuiet, kQuiet}, kWhole, 0},
                    // The build paused before the end record for longer than the still
                    // time: that version is read, passed over, and the end awaited.
                    RebuildCase{
                        "PausedBeforeItsEndRecord",
                        {Writes(kFirstHalf), kQuiet, kQuiet, Writes(kWhole), kQuiet, kQuiet},
                        kWhole,
                        1},
                    // Cut in the middle of a record: a damaged line, not a file to refuse.
                    RebuildCase{"PausedInsideARecord",
                                {Writes(kFirstHalf.substr(0, 20)), kQuiet, kQuiet, Writes(kWhole),
                                 kQuiet, kQuiet},
                                kWhole,
                                1},
                    // Written on before the still time passed: nothing read in between.
                    RebuildCase{"WrittenOnWithinTheStillTime",
                                {Writes(kFirstHalf), Writes(kWhole), kQuiet, kQuiet},
                                kWhole,
                                0},
                    // Changed while it was read: that reading may mix two versions.
                    RebuildCase{"ChangedWhileRead",
                                {Writes(kWhole), kQuiet, Writes(kOther), kQuiet, kQuiet},
                                kOther,
                                0},
                    // Removed, then written anew (an editor's or linker's replace).
                    RebuildCase{"RemovedThenWritten",
                                {Removes(), kQuiet, kQuiet, Writes(kOther), kQuiet, kQuiet},
                                kOther,
                                1}),
    [](const testing::TestParamInfo<RebuildCase>& param) { return std::string(param.param.name); });

TEST(RebuiltFileRule, EndsWithoutAVersionWhenStoppedOrTheWatchFails) {
  for (const FileWatchEvent end : {FileWatchEvent::kStopped, FileWatchEvent::kFailed}) {
    Write(kWhole);
    // At rest, in the still time, and with a version that is not whole.
    const std::vector<std::vector<ScriptedChanges::Step>> scripts = {
        {{nullptr, end}},
        {Writes(kWhole), {nullptr, end}},
        {Writes(kFirstHalf), kQuiet, kQuiet, {nullptr, end}},
    };
    for (const auto& script : scripts) {
      ScriptedChanges changes(script);
      const RebuiltFile next = WaitForRebuiltFile(changes, ReadWhole());
      EXPECT_EQ(next.end, end);
      EXPECT_TRUE(changes.Done());
    }
  }
}

TEST(RebuiltFileRule, AFileThePartCannotHoldIsNotWhole) {
  Write(kWhole);
  ScriptedChanges changes({Writes(kWhole), kQuiet, kQuiet});
  int passedOver = 0;
  const RebuiltFile next = WaitForRebuiltFile(
      changes, [] { return ReadJobHexFile(Path(), 4); },
      [&](const JobHexFileReading& r) {
        ++passedOver;
        EXPECT_FALSE(r.Ok());
      });
  EXPECT_EQ(next.end, FileWatchEvent::kStopped);  // the script ran out waiting for the next
  EXPECT_EQ(passedOver, 1);
}

}  // namespace

// The system's watch on a real folder: what a build does to its output is
// seen, what it does to the files beside it is not, and a stop ends a wait
// that has no end of its own.
#include "config/file_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "serial/stop_request.h"
#include "support/temp_dir.h"

namespace {

using std::chrono::milliseconds;

// Generous: a loaded machine may be slow to deliver what the kernel saw.
constexpr milliseconds kSeenWithin{5000};
// Long enough for the Windows poll to look twice.
constexpr milliseconds kQuietFor{600};

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct WatchCase {
  const char* name;
  std::function<void(const TempDir&)> change;
  FileWatchEvent expected;
};

// Failures name the case, not its bytes.
void PrintTo(const WatchCase& c, std::ostream* out) {
  *out << c.name;
}

class FileWatchSees : public testing::TestWithParam<WatchCase> {};

TEST_P(FileWatchSees, WhatABuildDoes) {
  const TempDir dir;
  Write(dir.File("app.hex"), "first\n");
  StopRequest stop;
  FileWatch watch(dir.File("app.hex"), stop);
  ASSERT_TRUE(watch.Ok()) << watch.Error();
  GetParam().change(dir);
  const milliseconds limit =
      GetParam().expected == FileWatchEvent::kChanged ? kSeenWithin : kQuietFor;
  EXPECT_EQ(watch.Wait(limit), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileWatchSees,
    testing::Values(
        WatchCase{"WrittenInPlace",
                  [](const TempDir& d) { Write(d.File("app.hex"), "second, longer\n"); },
                  FileWatchEvent::kChanged},
        WatchCase{"ReplacedByRename",
                  [](const TempDir& d) {
                    Write(d.File("app.hex.tmp"), "second, longer\n");
                    std::filesystem::rename(d.File("app.hex.tmp"), d.File("app.hex"));
                  },
                  FileWatchEvent::kChanged},
        WatchCase{"Removed", [](const TempDir& d) { std::filesystem::remove(d.File("app.hex")); },
                  FileWatchEvent::kChanged},
        WatchCase{"AnotherFileOfItsFolderWritten",
                  [](const TempDir& d) { Write(d.File("app.map"), "symbols\n"); },
                  FileWatchEvent::kQuiet},
        WatchCase{"NothingDone", [](const TempDir&) {}, FileWatchEvent::kQuiet}),
    [](const testing::TestParamInfo<WatchCase>& param) { return std::string(param.param.name); });

TEST(FileWatch, AChangeMadeBetweenWaitsIsToldByTheNextWait) {
  const TempDir dir;
  StopRequest stop;
  FileWatch watch(dir.File("app.hex"), stop);
  ASSERT_TRUE(watch.Ok()) << watch.Error();
  Write(dir.File("app.hex"), "made before anyone waits\n");
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(watch.Wait(kSeenWithin), FileWatchEvent::kChanged);
}

TEST(FileWatch, AStopEndsAWaitWithoutEnd) {
  const TempDir dir;
  StopRequest stop;
  FileWatch watch(dir.File("app.hex"), stop);
  ASSERT_TRUE(watch.Ok()) << watch.Error();
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(100));
    stop.Request();
  });
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(watch.Wait(std::nullopt), FileWatchEvent::kStopped);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, kSeenWithin);
  // Still set: the next wait ends at once.
  EXPECT_EQ(watch.Wait(std::nullopt), FileWatchEvent::kStopped);
}

struct FolderGoneCase {
  const char* name;
  bool fileThere;  // the watched file was in the folder
  std::function<void(const std::string& folder)> remove;
};

void PrintTo(const FolderGoneCase& c, std::ostream* out) {
  *out << c.name;
}

class FileWatchFails : public testing::TestWithParam<FolderGoneCase> {};

// The folder goes, and the watch with it: a wait tells so instead of
// waiting for ever. The file's own change may be told first, once.
TEST_P(FileWatchFails, WhenItsFolderGoes) {
  const TempDir dir;
  const std::string folder = dir.File("out");
  std::filesystem::create_directory(folder);
  if (GetParam().fileThere) Write(folder + "/app.hex", "first\n");
  StopRequest stop;
  FileWatch watch(folder + "/app.hex", stop);
  ASSERT_TRUE(watch.Ok()) << watch.Error();
  GetParam().remove(folder);
  std::vector<FileWatchEvent> waits{watch.Wait(kSeenWithin)};
  if (waits.back() == FileWatchEvent::kChanged) waits.push_back(watch.Wait(kSeenWithin));
  EXPECT_EQ(waits.back(), FileWatchEvent::kFailed) << "after " << waits.size() << " waits";
  // It stays failed.
  EXPECT_EQ(watch.Wait(milliseconds(0)), FileWatchEvent::kFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileWatchFails,
    testing::Values(
        // The file's removal and the folder's come together.
        FolderGoneCase{"RemovedWithItsFile", true,
                       [](const std::string& f) { std::filesystem::remove_all(f); }},
        FolderGoneCase{"RemovedEmpty", false,
                       [](const std::string& f) { std::filesystem::remove(f); }},
        FolderGoneCase{"Renamed", true,
                       [](const std::string& f) { std::filesystem::rename(f, f + "-old"); }}),
    [](const testing::TestParamInfo<FolderGoneCase>& param) {
      return std::string(param.param.name);
    });

TEST(FileWatch, AFolderThatIsNotThereCannotBeWatched) {
  const TempDir dir;
  StopRequest stop;
  FileWatch watch(dir.File("no-such-folder/app.hex"), stop);
  EXPECT_FALSE(watch.Ok());
  EXPECT_NE(watch.Error().find("no-such-folder"), std::string::npos) << watch.Error();
  EXPECT_EQ(watch.Wait(milliseconds(0)), FileWatchEvent::kFailed);
}

}  // namespace

// pelwick-cli killed at random moments while it writes its options into the
// settings file: the file is always whole, holds all of one run's options or
// none of them, and what a killed write left behind goes with the next write.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "config/profile.h"
#include "support/files.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

struct Setting {
  const char* section;
  const char* key;
  const char* option;
  const char* values[2];  // as stored
};

// The port does not exist, so each run ends right after its writes. The
// options are given several times over, so that a run writes for a while.
constexpr int kRounds = 10;
const Setting kSettings[] = {
    {"pelwick", "File", "af=", {"/nonexistent/a.hex", "/nonexistent/b.hex"}},
    {"pelwick", "Part", "ap=", {"TOLM3101", "TOLM3107"}},
    {"Coms", "Port", "cp=", {"/dev/pelwick-none-a", "/dev/pelwick-none-b"}},
    {"Coms", "Baud", "cb=", {"9600", "19200"}},
    {"Flash", "Verify", "fv=", {"No", "Yes"}},
    {"Run", "Autorun", "rr=", {"No", "Yes"}},
    {"Run", "Address", "rf=", {"0", "1"}},
};

std::vector<std::string> Arguments(const std::string& settings, int set) {
  std::vector<std::string> args = {PELWICK_BIN_DIR "/pelwick-cli", settings};
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& s : kSettings) args.push_back(std::string(s.option) + s.values[set]);
  }
  return args;
}

// Whether every line of the file is a section line of ours, or one of our
// keys with one of its two values, and every key is there.
std::string CheckWhole(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::map<std::string, std::string> found;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      section = line;
      continue;
    }
    const auto equals = line.find('=');
    bool known = false;
    for (const auto& s : kSettings) {
      if (section == std::string("[") + s.section + "]" && equals != std::string::npos &&
          line.substr(0, equals) == s.key) {
        const std::string value = line.substr(equals + 1);
        known = value == s.values[0] || value == s.values[1];
      }
    }
    if (!known || !found.emplace(section + line.substr(0, equals), line).second) {
      return "unexpected line \"" + line + "\" in\n" + ReadFile(path);
    }
  }
  if (found.size() != std::size(kSettings)) return "keys missing in\n" + ReadFile(path);
  for (const auto& s : kSettings) {
    const std::string value = ProfileGetString(path, s.section, s.key, "(missing)", 1024);
    if (value != s.values[0] && value != s.values[1]) {
      return std::string(s.key) + " reads \"" + value + "\"";
    }
  }
  return "";
}

// Which of the two sets of values the file holds: "" when every key has the
// value of one set, otherwise what is mixed.
std::string MixedSets(const std::string& path) {
  int fromSet[2] = {0, 0};
  for (const auto& s : kSettings) {
    const std::string value = ProfileGetString(path, s.section, s.key, "(missing)", 1024);
    for (int set = 0; set < 2; ++set) fromSet[set] += value == s.values[set] ? 1 : 0;
  }
  const int keys = static_cast<int>(std::size(kSettings));
  if (fromSet[0] == keys || fromSet[1] == keys) return "";
  return std::to_string(fromSet[0]) + " keys of one run and " + std::to_string(fromSet[1]) +
         " of the other in\n" + ReadFile(path);
}

std::vector<std::string> TemporaryFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "kill.ini") names.push_back(name);
  }
  return names;
}

// Tells when a file is created in a folder (inotify).
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& dir) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool Valid() const { return fd_ >= 0; }
  void Forget() const {
    char events[4096];
    while (::read(fd_, events, sizeof events) > 0) {
    }
  }
  void WaitForACreatedFile() const {
    pollfd ready{fd_, POLLIN, 0};
    ::poll(&ready, 1, 5000);
  }

 private:
  int fd_;
};

TEST(CliSettingsFile, AWriteKilledAtAnyMomentLeavesAWholeFileAndNoTemporaryFileForLong) {
  // In memory where there is one: the writes flush every file to disk.
  TempDir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  ASSERT_FALSE(dir.Path().empty());
  const std::string settings = dir.Path() + "/kill";
  const std::string file = settings + ".ini";

  // Runs are watched for the first file they create in the folder: that is
  // when they begin writing.
  const FolderWatch watch(dir.Path());
  ASSERT_TRUE(watch.Valid());

  // One run to completion gives the file and how long a run writes.
  watch.Forget();
  Program first(Arguments(settings, 0));
  watch.WaitForACreatedFile();
  const auto writing = std::chrono::steady_clock::now();
  const auto firstResult = first.Finish(std::chrono::seconds(60));
  const auto writeTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - writing);
  ASSERT_EQ(firstResult.err.find("could not write"), std::string::npos) << firstResult.err;
  ASSERT_EQ(CheckWhole(file), "");

  // A few hundred kills, fewer where each run is slow (a sanitizer build):
  // past the time budget the loop ends once it has its minimum.
  constexpr int kKills = 300;
  constexpr int kMinimumKills = 100;
  constexpr auto kBudget = std::chrono::seconds(20);
  const auto began = std::chrono::steady_clock::now();
  std::mt19937 random(20261216);
  std::uniform_int_distribution<long> moment(0, writeTime.count());
  int leftTemporary = 0;
  int kills = 0;
  for (int i = 0; i < kKills; ++i, ++kills) {
    if (i >= kMinimumKills && std::chrono::steady_clock::now() - began > kBudget) break;
    watch.Forget();
    Program run(Arguments(settings, i % 2));
    ASSERT_TRUE(run.Started());
    watch.WaitForACreatedFile();
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    run.Kill();
    run.Finish(std::chrono::seconds(10));

    ASSERT_EQ(CheckWhole(file), "") << "after kill " << i;
    EXPECT_EQ(MixedSets(file), "") << "after kill " << i;
    if (TemporaryFiles(dir.Path()).empty()) continue;
    ++leftTemporary;
    // The next write that runs to its end takes it away.
    const auto next = RunProgram(Arguments(settings, i % 2));
    ASSERT_EQ(next.err.find("could not write"), std::string::npos) << next.err;
    ASSERT_EQ(CheckWhole(file), "");
    EXPECT_EQ(TemporaryFiles(dir.Path()), std::vector<std::string>{}) << "after kill " << i;
  }
  // How often a kill fell between a temporary file's creation and its rename
  // (the write removing leftovers is tested directly in the profile tests).
  std::cout << leftTemporary << " of " << kills << " kills left a temporary file\n";
}

}  // namespace

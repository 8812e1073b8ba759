// pelwick-cli killed at random moments while it writes its options into the
// settings file, in either form (the settings-file form's options, the flag
// form's --save): the file is always whole, holds all of one run's options
// or none of them, and what a killed write left behind goes with the next
// write.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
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
  std::string section;
  std::string key;
  std::array<std::string, 2> values;  // as stored by the first and the second run of a pair
};

// One form's runs: the settings they store, and the command line of the
// run that stores set 0 or set 1 into the settings named.
struct KillCase {
  std::vector<Setting> settings;
  std::function<std::vector<std::string>(const std::string& settings, int set)> arguments;
};

constexpr const char* kCli = PELWICK_BIN_DIR "/pelwick-cli";

// The port does not exist, so each run ends right after its writes. The
// options are given several times over, so that a run writes for a while.
KillCase SettingsFormCase() {
  constexpr int kRounds = 10;
  struct Option {
    const char* option;
    Setting setting;
  };
  static const std::vector<Option> kOptions = {
      {"af=", {"pelwick", "File", {"/nonexistent/a.hex", "/nonexistent/b.hex"}}},
      {"ap=", {"pelwick", "Part", {"TOLM3101", "TOLM3107"}}},
      {"cp=", {"Coms", "Port", {"/dev/pelwick-none-a", "/dev/pelwick-none-b"}}},
      {"cb=", {"Coms", "Baud", {"9600", "19200"}}},
      {"fv=", {"Flash", "Verify", {"No", "Yes"}}},
      {"rr=", {"Run", "Autorun", {"No", "Yes"}}},
      {"rf=", {"Run", "Address", {"0", "1"}}},
  };
  KillCase form;
  for (const Option& o : kOptions) form.settings.push_back(o.setting);
  form.arguments = [](const std::string& settings, int set) {
    std::vector<std::string> args = {kCli, settings};
    for (int round = 0; round < kRounds; ++round) {
      for (const Option& o : kOptions) args.push_back(o.option + o.setting.values[set]);
    }
    return args;
  };
  return form;
}

// The flag form reads the file (files in `hexFolder`) before it saves; the
// port does not exist, so each run ends right after its write. Each run
// names every setting --save stores.
KillCase FlagFormCase(const std::string& hexFolder) {
  const std::array<std::string, 2> hex = {hexFolder + "/a.hex", hexFolder + "/b.hex"};
  KillCase form;
  form.settings = {
      {"pelwick", "File", {hex[0], hex[1]}},
      {"pelwick", "LoadAddress", {"", ""}},  // none for a HEX file
      {"pelwick", "Part", {"TOLM3101", "TOLM3107"}},
      {"Coms", "Port", {"/dev/pelwick-none-a", "/dev/pelwick-none-b"}},
      {"Coms", "Baud", {"9600", "19200"}},
      {"Flash", "Verify", {"No", "Yes"}},
      {"Flash", "Pack", {"Yes", "No"}},
      {"Flash", "Retries", {"1", "3"}},
      {"Run", "Autorun", {"Yes", "Yes"}},  // --run=ADDR and --reset
      {"Run", "Address", {"16", "1"}},
  };
  form.arguments = [hex](const std::string& settings, int set) {
    std::vector<std::string> args = {kCli, "write", hex[set], "--port",
                                     set == 0 ? "/dev/pelwick-none-a" : "/dev/pelwick-none-b"};
    const std::vector<std::string> flags =
        set == 0
            ? std::vector<std::string>{"--baud", "9600",        "--part", "TOLM3101",  "--retries",
                                       "1",      "--no-verify", "--pack", "--run=0x10"}
            : std::vector<std::string>{"--baud",    "19200", "--part",    "TOLM3107",
                                       "--retries", "3",     "--no-pack", "--reset"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.insert(args.end(), {"--settings", settings, "--save"});
    return args;
  };
  return form;
}

// Whether every line of the file is a section line of ours, or one of our
// keys with one of its two values, and every key is there.
std::string CheckWhole(const std::string& path, const std::vector<Setting>& settings) {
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
    for (const auto& s : settings) {
      if (section == "[" + s.section + "]" && equals != std::string::npos &&
          line.substr(0, equals) == s.key) {
        const std::string value = line.substr(equals + 1);
        known = value == s.values[0] || value == s.values[1];
      }
    }
    if (!known || !found.emplace(section + line.substr(0, equals), line).second) {
      return "unexpected line \"" + line + "\" in\n" + ReadFile(path);
    }
  }
  if (found.size() != settings.size()) return "keys missing in\n" + ReadFile(path);
  for (const auto& s : settings) {
    const std::string value = ProfileGetString(path, s.section, s.key, "(missing)", 1024);
    if (value != s.values[0] && value != s.values[1]) {
      return s.key + " reads \"" + value + "\"";
    }
  }
  return "";
}

// Which of the two sets of values the file holds: "" when every key has the
// value of one set, otherwise what is mixed.
std::string MixedSets(const std::string& path, const std::vector<Setting>& settings) {
  int fromSet[2] = {0, 0};
  for (const auto& s : settings) {
    const std::string value = ProfileGetString(path, s.section, s.key, "(missing)", 1024);
    for (int set = 0; set < 2; ++set) fromSet[set] += value == s.values[set] ? 1 : 0;
  }
  const int keys = static_cast<int>(settings.size());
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

// Kills runs of `form` at random moments of their writing and checks the
// file after each.
void KillWhileWriting(const KillCase& form, const TempDir& dir) {
  const std::string settings = dir.Path() + "/kill";
  const std::string file = settings + ".ini";

  // Runs are watched for the first file they create in the folder: that is
  // when they begin writing.
  const FolderWatch watch(dir.Path());
  ASSERT_TRUE(watch.Valid());

  // One run to completion gives the file and how long a run writes.
  watch.Forget();
  Program first(form.arguments(settings, 0));
  watch.WaitForACreatedFile();
  const auto writing = std::chrono::steady_clock::now();
  const auto firstResult = first.Finish(std::chrono::seconds(60));
  const auto writeTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - writing);
  ASSERT_EQ(firstResult.err.find("could not write"), std::string::npos) << firstResult.err;
  ASSERT_EQ(CheckWhole(file, form.settings), "");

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
    Program run(form.arguments(settings, i % 2));
    ASSERT_TRUE(run.Started());
    watch.WaitForACreatedFile();
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    run.Kill();
    run.Finish(std::chrono::seconds(10));

    ASSERT_EQ(CheckWhole(file, form.settings), "") << "after kill " << i;
    EXPECT_EQ(MixedSets(file, form.settings), "") << "after kill " << i;
    if (TemporaryFiles(dir.Path()).empty()) continue;
    ++leftTemporary;
    // The next write that runs to its end takes it away.
    const auto next = RunProgram(form.arguments(settings, i % 2));
    ASSERT_EQ(next.err.find("could not write"), std::string::npos) << next.err;
    ASSERT_EQ(CheckWhole(file, form.settings), "");
    EXPECT_EQ(TemporaryFiles(dir.Path()), std::vector<std::string>{}) << "after kill " << i;
  }
  // How often a kill fell between a temporary file's creation and its rename
  // (the write removing leftovers is tested directly in the profile tests).
  std::cout << leftTemporary << " of " << kills << " kills left a temporary file\n";
}

// In memory where there is one: the writes flush every file to disk.
std::string KillFolderParent() {
  return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

TEST(CliSettingsFile, AWriteKilledAtAnyMomentLeavesAWholeFileAndNoTemporaryFileForLong) {
  TempDir dir(KillFolderParent());
  ASSERT_FALSE(dir.Path().empty());
  KillWhileWriting(SettingsFormCase(), dir);
}

TEST(CliFlags, SaveKilledAtAnyMomentLeavesAllOfTheNewOptionsOrNone) {
  TempDir dir(KillFolderParent());
  // The files to write lie apart: the folder of the settings file is
  // watched for the files a run creates.
  TempDir hexFolder;
  ASSERT_FALSE(dir.Path().empty());
  for (const char* name : {"a.hex", "b.hex"}) {
    WriteFile(hexFolder.File(name), ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n");
  }
  KillWhileWriting(FlagFormCase(hexFolder.Path()), dir);
}

}  // namespace

/*
 * Tests starting up from a command line: choosing the settings file, writing the options into it,
 * reporting failed writes and checking for the part database. Each StartUpTest case gets its own
 * temporary program folder and message stream, runs StartUp on them, and then checks the result,
 * the file on disk or both. The environment and the current directory belong to the whole process,
 * so scoped helpers put them back when a test leaves. The remaining tests call the path, joining
 * and message functions directly.
 */
#include "config/app_startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "config/command_line.h"
#include "config/profile.h"
#include "counting_files.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied into a string at once, because the setenv call below may invalidate the pointer
    // getenv returned.
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was unset before must be unset again; restoring it as empty would leave it
    // present for later tests.
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a pointer, not copied: the name must outlive the object, as the string literals passed
  // here do.
  const char* name_;
  std::optional<std::string> saved_;
};

// Changes the current directory for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

class StartUpTest : public testing::Test {
 protected:
  TempDir programDir_;
  std::ostringstream err_;
};

TEST_F(StartUpTest, EmptyCommandLineUsesTheDefaultFileBesideTheProgram) {
  const StartupResult r = StartUp(programDir_.Dir(), "", err_);
  EXPECT_EQ(r.settings.ProgramDir, programDir_.Dir());
  EXPECT_EQ(r.settings.SettingsPath, programDir_.Dir() + "pelwick.ini");
  EXPECT_EQ(r.settings.PartDbPath, programDir_.Dir() + "kvtchip.ini");
  EXPECT_TRUE(r.options.empty());
  EXPECT_FALSE(r.unattended);
  // Starting without options must not create the file it names.
  EXPECT_FALSE(std::filesystem::exists(r.settings.SettingsPath));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(StartUpTest, OptionsAreWrittenIntoTheSettingsFile) {
  const StartupResult r =
      StartUp(programDir_.Dir(), "af=\"/srv/my image.hex\" aa=y cp=COM3 fe=y rf=1", err_);
  EXPECT_TRUE(r.unattended);
  // Five options give four entries: aa=y only sets unattended.
  ASSERT_EQ(r.options.size(), 4U);
  EXPECT_EQ(ProfileGetString(r.settings.SettingsPath, "pelwick", "File", "", 1024),
            "/srv/my image.hex");
  EXPECT_EQ(ProfileGetString(r.settings.SettingsPath, "Coms", "Port", "", 1024), "COM3");
  EXPECT_EQ(ProfileGetString(r.settings.SettingsPath, "Flash", "MassErase", "", 1024), "Yes");
  EXPECT_EQ(ProfileGetInt(r.settings.SettingsPath, "Run", "Address", 0), 1);
  EXPECT_EQ(err_.str(), "");

  // The values stay for a later run without options.
  DownloadSettings s;
  // A second start with an empty line must arrive at the same default file; LoadSettings then
  // reads the values from disk, not from r.options.
  s.SettingsPath = StartUp(programDir_.Dir(), "", err_).settings.SettingsPath;
  LoadSettings(s);
  EXPECT_EQ(s.Port, "COM3");
  EXPECT_EQ(s.Address, 1);
}

TEST_F(StartUpTest, NamedSettingsFileIsUsedAsGivenAndRelativeToTheCurrentDirectory) {
  TempDir work;
  // Declared after the folder and so destroyed first: the old directory is current again before
  // work goes.
  ScopedCwd cwd(work.Dir());
  const StartupResult r = StartUp(programDir_.Dir(), "board.ini cp=COM7", err_);
  EXPECT_EQ(r.settings.SettingsPath, "board.ini");
  EXPECT_EQ(ProfileGetString(work.File("board.ini"), "Coms", "Port", "", 1024), "COM7");
  EXPECT_FALSE(std::filesystem::exists(programDir_.File("pelwick.ini")));
}

TEST_F(StartUpTest, AFailedWriteIsReportedAndTheOptionsStillHold) {
  // The parent folder does not exist, so writing fails whoever runs the test; a read-only file
  // would still be writable for root.
  const std::string unwritable = programDir_.File("missing-folder/board");
  const StartupResult r =
      StartUp(programDir_.Dir(), unwritable + " cp=COM4 fm=0x00000000000000FF", err_);
  EXPECT_EQ(r.settings.SettingsPath, unwritable + ".ini");
  EXPECT_NE(err_.str().find("[Coms] Port"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("\"" + unwritable + ".ini\""), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("[Flash] Mask"), std::string::npos) << err_.str();

  DownloadSettings s;
  s.SettingsPath = r.settings.SettingsPath;
  // There is no file to read here, so both values can come only from r.options.
  LoadSettings(s, r.options);
  EXPECT_EQ(s.Port, "COM4");
  EXPECT_EQ(s.Mask, 0xffU);
}

TEST_F(StartUpTest, PartDatabaseCheck) {
  EXPECT_FALSE(StartUp(programDir_.Dir(), "", err_).partDbFound);
  // A folder of that name exists but is no database, so a bare existence check would fail here.
  std::filesystem::create_directory(programDir_.File("kvtchip.ini"));
  EXPECT_FALSE(StartUp(programDir_.Dir(), "", err_).partDbFound);
  std::filesystem::remove(programDir_.File("kvtchip.ini"));
  WriteFile(programDir_.File("kvtchip.ini"), "[TOLM3107]\n");
  EXPECT_TRUE(StartUp(programDir_.Dir(), "", err_).partDbFound);
}

TEST_F(StartUpTest, WithoutAWritableProgramFolderTheUsersConfigFolderIsCreatedAndUsed) {
  TempDir config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.File("cfg"));
  // Neither this folder nor cfg exists, so StartUp has to fall back and create both cfg and
  // pelwick below it before it can write Baud.
  const std::string absent = programDir_.File("not-there/");
  const StartupResult r = StartUp(absent, "cb=57600", err_);
  EXPECT_EQ(r.settings.SettingsPath, config.File("cfg") + "/pelwick/pelwick.ini");
  EXPECT_EQ(ProfileGetString(r.settings.SettingsPath, "Coms", "Baud", "", 1024), "57600");
  EXPECT_EQ(err_.str(), "");
}

TEST(DefaultSettingsPathTest, Choice) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // Only an absolute XDG_CONFIG_HOME counts: an empty or relative one gives way to .config under
  // HOME.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/pelwick/pelwick.ini"},
      {"", "/home/u", "/home/u/.config/pelwick/pelwick.ini"},
      {"relative/cfg", "/home/u", "/home/u/.config/pelwick/pelwick.ini"},
  };
  TempDir programDir;
  const std::string absent = programDir.File("not-there/");
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultSettingsPath(absent), c.expected);
    // A writable program folder wins, whatever the two variables hold.
    EXPECT_EQ(DefaultSettingsPath(programDir.Dir()), programDir.Dir() + "pelwick.ini");
  }
}

TEST(JoinCommandLineTest, ArgumentsJoinedWithSingleBlanks) {
  struct Case {
    std::vector<const char*> argv;
    const char* expected;
  };
  // Only the first argument can be a settings name, so "my board" gets quotes there but not after
  // cp=COM2. An empty argument leaves two adjacent blanks, and a value already in quotes gets no
  // second pair.
  const Case cases[] = {
      {{"pelwick"}, ""},
      {{"pelwick", "board", "cp=COM3"}, "board cp=COM3"},
      {{"pelwick", "cp=COM3", "", "fe=y"}, "cp=COM3  fe=y"},
      // Blanks inside one argument: quotes for the file option and the name.
      {{"pelwick", "af=/srv/my image.hex", "cp=COM2"}, "af=\"/srv/my image.hex\" cp=COM2"},
      {{"pelwick", "my board", "cp=COM2"}, "\"my board\" cp=COM2"},
      {{"pelwick", "af=\"a b.hex\""}, "af=\"a b.hex\""},
      {{"pelwick", "cp=COM2", "my board"}, "cp=COM2 my board"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinCommandLine(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
  }
}

TEST(JoinCommandLineTest, ShellQuotedPathsReachTheSettingsWhole) {
  const char* argv[] = {"pelwick-cli", "lab board", "af=/srv/fw images/a.hex", "aa=y"};
  // The count 4 includes the program name, which the joined line drops. Quotes added in joining
  // are taken off in parsing, so the blanks in both paths survive.
  const ParsedCommandLine parsed = ParseCommandLine(JoinCommandLine(4, argv));
  EXPECT_EQ(parsed.settingsPath, "lab board.ini");
  ASSERT_EQ(parsed.writes.size(), 1U);
  EXPECT_EQ(parsed.writes[0].value, "/srv/fw images/a.hex");
  EXPECT_TRUE(parsed.unattended);
}

TEST(ProgramDirectoryTest, FolderOfTheRunningProgram) {
  const std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // Compares the files themselves, not their path texts. The test binary must be called
  // config_tests, and /proc ties this to Linux.
  EXPECT_TRUE(std::filesystem::equivalent(dir + "config_tests", "/proc/self/exe"));
}

TEST(StartupTextsTest, PartDatabaseMessages) {
  EXPECT_EQ(PartDbMissingStartupText("/opt/p/kvtchip.ini"),
            "Configuration file \"/opt/p/kvtchip.ini\" can not be located.\n\n"
            "Please re-install pelwick to fix this problem.");
}

}  // namespace

namespace {

TEST_F(StartUpTest, AllTwelveOptionsTakeOneReadAndOneWriteOfTheSettingsFile) {
  const std::string settings = programDir_.File("board");
  // Port is there to be overwritten; the comment line and Retries, which no option here touches,
  // must survive the rewrite.
  WriteFile(settings + ".ini", "; lab board\n[Coms]\nPort=COM1\n[Flash]\nRetries=3\n");
  const std::string line = settings +
                           " af=/srv/a.hex ap=TOLM3101 cp=/dev/ttyUSB1 cb=115200 fe=y fp=n fv=y"
                           " fh=y fk=C0DE fm=0x00000000000000FF rr=y rf=1 aa=y";
  const CountingFiles counted;
  const StartupResult r = StartUp(programDir_.Dir(), line, err_, counted);
  EXPECT_EQ(counted.reads, 1);
  EXPECT_EQ(counted.writes, 1);
  EXPECT_EQ(err_.str(), "");
  ASSERT_EQ(r.options.size(), 12U);

  // The run's record and the file both hold every option.
  const DownloadSettings& s = r.settings;
  DownloadSettings fromFile;
  fromFile.SettingsPath = r.settings.SettingsPath;
  LoadSettings(fromFile);
  // The cast gives both entries one type; the loop cannot deduce a list that mixes const and
  // non-const pointers.
  for (const DownloadSettings* record : {&s, static_cast<const DownloadSettings*>(&fromFile)}) {
    EXPECT_EQ(record->File, "/srv/a.hex");
    EXPECT_EQ(record->Part, "TOLM3101");
    EXPECT_EQ(record->Port, "/dev/ttyUSB1");
    EXPECT_EQ(record->Baud, "115200");
    EXPECT_EQ(record->MassErase, "Yes");
    EXPECT_EQ(record->Program, "No");
    EXPECT_EQ(record->Verify, "Yes");
    EXPECT_EQ(record->Protect, "Yes");
    EXPECT_EQ(record->Key0, "c0de");
    EXPECT_EQ(record->Mask, 0xffU);
    EXPECT_EQ(record->Autorun, "Yes");
    EXPECT_EQ(record->Address, 1);
    EXPECT_EQ(record->Retries, 3);
  }
  EXPECT_EQ(s.ProgramDir, programDir_.Dir());
  EXPECT_EQ(ReadFile(r.settings.SettingsPath).rfind("; lab board\n", 0), 0U);

  // Without options the file is read once and not written.
  const CountingFiles plain;
  const StartupResult again = StartUp(programDir_.Dir(), settings, err_, plain);
  EXPECT_EQ(plain.reads, 1);
  EXPECT_EQ(plain.writes, 0);
  EXPECT_EQ(again.settings.Port, "/dev/ttyUSB1");
}

}  // namespace

#include "config/data_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/app_startup.h"
#include "config/program_folders.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

TEST(ContainingFolderTest, Cases) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/home/u/lab/board.ini", "/home/u/lab/"},
      {"/usr/bin/", "/usr/"},
      {"/usr/bin", "/usr/"},
      {"/pelwick.ini", "/"},
      {"/", "/"},
      {"board.ini", ""},
      {"lab/board.ini", "lab/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainingFolder(c.path), c.expected) << c.path;
}

TEST(InstalledDataFolderTest, ShareFolderBesideTheProgramsFolder) {
  struct Case {
    const char* programDir;
    const char* expected;
  };
  const Case cases[] = {
      {"/usr/bin/", "/usr/share/pelwick/"},
      {"/opt/tools/pelwick/bin/", "/opt/tools/pelwick/share/pelwick/"},
      {"/bin/", "/share/pelwick/"},
      {"./", "./../share/pelwick/"},
  };
  for (const auto& c : cases) EXPECT_EQ(InstalledDataFolder(c.programDir), c.expected);
}

// A prefix in a temporary folder, laid out as an install (bin/ and
// share/pelwick/), a folder with the settings file and the user's
// configuration folder. Nothing in it is at a fixed place: it is an install
// moved elsewhere, too.
class DataFoldersTest : public testing::Test {
 protected:
  enum Place { kSettings, kUser, kProgram, kInstalled, kPlaces };

  DataFoldersTest() {
    for (const std::string& folder : folders_) std::filesystem::create_directories(folder);
  }

  void PutDatabase(Place place) { WriteFile(folders_[place] + kPartDatabaseName, "[TOLM3107]\n"); }

  TempDir root_;
  const std::string settingsPath_ = root_.File("lab/board.ini");
  const std::string folders_[kPlaces] = {root_.File("lab/"), root_.File("config/pelwick/"),
                                         root_.File("prefix/bin/"),
                                         root_.File("prefix/share/pelwick/")};
};

TEST_F(DataFoldersTest, SearchOrder) {
  EXPECT_EQ(PartDatabaseFolders(settingsPath_, folders_[kProgram], folders_[kUser]),
            std::vector<std::string>(std::begin(folders_), std::end(folders_)));
}

TEST_F(DataFoldersTest, PartDatabaseFoundInTheFirstFolderThatHasOne) {
  struct Case {
    std::vector<Place> holding;
    Place found;
  };
  const Case cases[] = {
      {{kSettings, kUser, kProgram, kInstalled}, kSettings},
      {{kUser, kProgram, kInstalled}, kUser},
      {{kProgram, kInstalled}, kProgram},
      {{kInstalled}, kInstalled},
      {{kSettings, kInstalled}, kSettings},
      {{kUser, kInstalled}, kUser},
      // None: the one beside the program, which the messages name.
      {{}, kProgram},
  };
  for (const auto& c : cases) {
    for (const std::string& folder : folders_) {
      std::filesystem::remove(folder + kPartDatabaseName);
    }
    for (const Place place : c.holding) PutDatabase(place);
    EXPECT_EQ(FindPartDatabase(settingsPath_, folders_[kProgram], folders_[kUser]),
              folders_[c.found] + kPartDatabaseName)
        << "case with " << c.holding.size() << " copies, expected in " << folders_[c.found];
  }
}

// A kvtchip.ini that cannot be read as a file is passed over.
TEST_F(DataFoldersTest, AFolderNamedLikeTheDatabaseIsPassedOver) {
  std::filesystem::create_directory(folders_[kUser] + kPartDatabaseName);
  PutDatabase(kInstalled);
  EXPECT_EQ(FindPartDatabase(settingsPath_, folders_[kProgram], folders_[kUser]),
            folders_[kInstalled] + kPartDatabaseName);
}

TEST_F(DataFoldersTest, InstalledLayoutKeepsTheHelpAndTheSettingsOutOfTheProgramsFolder) {
  const std::string programDir = folders_[kProgram];
  // Programs and data side by side (a build tree, an unpacked zip).
  PutDatabase(kProgram);
  EXPECT_FALSE(RunsFromInstall(programDir));
  EXPECT_EQ(HelpFolder(programDir), programDir + "help");
  EXPECT_EQ(DefaultSettingsPath(programDir), programDir + "pelwick.ini");

  // An install: its data in share/pelwick/. The programs' folder is
  // writable here, as /usr/bin is to root, and still holds no settings.
  PutDatabase(kInstalled);
  EXPECT_TRUE(RunsFromInstall(programDir));
  EXPECT_EQ(HelpFolder(programDir), folders_[kInstalled] + "help");
  EXPECT_EQ(DefaultSettingsPath(programDir), UserSettingsFolder() + "pelwick.ini");
}

}  // namespace

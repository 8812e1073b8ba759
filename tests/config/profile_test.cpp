#include "config/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "counting_files.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Text like the section name the writer marks the end of the file with
// while it works: control bytes around a number.
std::string MarkerLike(unsigned n) {
  return "\x01\x02" + std::to_string(n) + "\x03";
}

class ProfileTest : public testing::Test {
 protected:
  TempDir dir_;
  std::string file_ = dir_.File("settings.ini");

  std::string Get(std::string_view section, std::string_view key, std::size_t size = 1024) {
    return ProfileGetString(file_, section, key, "<default>", size);
  }
};

TEST_F(ProfileTest, NamesMatchWithoutRegardToLetterCase) {
  WriteFile(file_, "[COMS]\nPORT=COM7\n[flash]\nmasserase=Yes\n");
  EXPECT_EQ(Get("Coms", "Port"), "COM7");
  EXPECT_EQ(Get("coms", "port"), "COM7");
  EXPECT_EQ(Get("Flash", "MassErase"), "Yes");
}

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(Get("Coms", "Port"), "<default>");
  WriteFile(file_, "[Coms]\nBaud=9600\nPort=\n");
  EXPECT_EQ(Get("Flash", "Port"), "<default>");
  EXPECT_EQ(Get("Coms", "Parity"), "<default>");
  // A key that is present but empty is not missing.
  EXPECT_EQ(Get("Coms", "Port"), "");
}

TEST_F(ProfileTest, ValuesAndDefaultsAreCutToTheBuffer) {
  WriteFile(file_, "[S]\nK=abcdef\n");
  EXPECT_EQ(Get("S", "K", 4), "abc");
  EXPECT_EQ(Get("S", "K", 7), "abcdef");
  EXPECT_EQ(Get("S", "K", 1), "");
  EXPECT_EQ(Get("S", "K", 0), "");
  EXPECT_EQ(ProfileGetString(file_, "S", "Missing", "123456", 3), "12");
}

TEST_F(ProfileTest, BlanksAroundNamesAndValuesAreIgnored) {
  WriteFile(file_, "  [ Coms ]  \n  Port  =  COM3  \r\nBaud=19200\r\n");
  EXPECT_EQ(Get("Coms", "Port"), "COM3");
  EXPECT_EQ(Get("Coms", "Baud"), "19200");
}

TEST_F(ProfileTest, TheFirstOfTwoEqualKeysCounts) {
  WriteFile(file_, "[Coms]\nPort=COM1\nport=COM2\n");
  EXPECT_EQ(Get("Coms", "Port"), "COM1");
}

// Blanks around a name count for nothing, in a lookup as in the file, so a
// value written under a name is found again under the same name.
TEST_F(ProfileTest, BlanksAroundRequestedNamesAreIgnored) {
  const struct {
    std::string_view writeSection, writeKey, readSection, readKey;
  } cases[] = {
      {" Coms ", "Port", " Coms ", "Port"},
      {"Coms", " Port\t", "Coms", " Port\t"},
      {" Coms", "Port ", "Coms", "Port"},
      {"Coms", "Port", "\tComs ", "  Port"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    ASSERT_TRUE(ProfileWriteString(file_, c.writeSection, c.writeKey, "COM4"));
    EXPECT_EQ(Get(c.readSection, c.readKey), "COM4")
        << "[" << c.writeSection << "]" << c.writeKey << "\n"
        << ReadFile(file_);
    EXPECT_NE(ReadFile(file_).find("[Coms]\nPort=COM4\n"), std::string::npos) << ReadFile(file_);
  }
  // A section name of blanks only names no section.
  EXPECT_FALSE(ProfileWriteString(file_, "  ", "Port", "COM5"));
  EXPECT_EQ(Get("Coms", "Port"), "COM4");
}

struct IntCase {
  const char* stored;
  int expected;
};

TEST_F(ProfileTest, IntegerRule) {
  const IntCase cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+5", 5},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"0x10", 0},
      {"- 3", 0},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MIN},
      {"4294967295", -1},
      {"4294967297", 1},
  };
  for (const auto& c : cases) {
    WriteFile(file_, std::string("[Run]\nAddress=") + c.stored + "\n");
    EXPECT_EQ(ProfileGetInt(file_, "Run", "Address", 99), c.expected) << c.stored;
    EXPECT_EQ(ProfileIntFromText(c.stored), c.expected) << c.stored;
  }
  EXPECT_EQ(ProfileGetInt(file_, "Run", "Missing", 99), 99);
  EXPECT_EQ(ProfileGetInt(dir_.File("none.ini"), "Run", "Address", -5), -5);
}

TEST_F(ProfileTest, WriteCreatesFileAndSection) {
  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Port", "COM3"));
  EXPECT_EQ(Get("Coms", "Port"), "COM3");
  ASSERT_TRUE(ProfileWriteString(file_, "Flash", "Mask", "0x00000000000000ff"));
  EXPECT_EQ(Get("Flash", "Mask"), "0x00000000000000ff");
  EXPECT_EQ(Get("Coms", "Port"), "COM3");
  const std::string content = ReadFile(file_);
  EXPECT_NE(content.find("[Coms]\nPort=COM3\n"), std::string::npos) << content;
  EXPECT_NE(content.find("[Flash]\nMask=0x00000000000000ff\n"), std::string::npos) << content;
}

TEST_F(ProfileTest, WriteReplacesTheValueAndKeepsCommentsAndOtherKeys) {
  WriteFile(file_,
            "; pelwick settings of the lab bench\n"
            "\n"
            "[pelwick]\n"
            "; the image of the week\n"
            "File=/srv/images/a.hex\n"
            "Colour=blue\n"
            "[coms]\n"
            "# port of board 2\n"
            "port=COM1\n"
            "Baud=9600\n"
            "[Custom]\n"
            "Anything=goes here\n"
            "; closing remark\n");
  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Port", "COM5"));

  const std::string after = ReadFile(file_);
  EXPECT_EQ(Get("Coms", "Port"), "COM5");
  for (const char* kept : {"; pelwick settings of the lab bench", "; the image of the week",
                           "File=/srv/images/a.hex", "Colour=blue", "# port of board 2",
                           "Baud=9600", "[Custom]", "Anything=goes here", "; closing remark"}) {
    EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n" << after;
  }
  EXPECT_EQ(after.find("COM1"), std::string::npos) << after;
  // Replaced, not added: the key is there once.
  EXPECT_EQ(after.find("=COM5"), after.rfind("=COM5")) << after;

  // Another write leaves the file as it was apart from the new value.
  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Port", "COM6"));
  std::string expected = after;
  expected.replace(after.find("COM5"), 4, "COM6");
  EXPECT_EQ(ReadFile(file_), expected);
}

TEST_F(ProfileTest, CommentsOfAFileWithoutSettingsSurviveTheFirstWrite) {
  WriteFile(file_, "; first\n\n; second\n\n; third\n");
  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Port", "COM2"));
  const std::string after = ReadFile(file_);
  for (const char* kept : {"; first", "; second", "; third"}) {
    EXPECT_NE(after.find(kept), std::string::npos) << kept << "\n" << after;
  }
  EXPECT_EQ(Get("Coms", "Port"), "COM2");
}

TEST_F(ProfileTest, WriteRefusesTextsThatWouldBreakTheLineSyntax) {
  WriteFile(file_, "[Coms]\nPort=COM1\n");
  const std::string before = ReadFile(file_);
  struct Bad {
    std::string_view section, key, value;
  };
  using namespace std::string_view_literals;
  const Bad cases[] = {
      {"Coms", "Port", "COM2\n[Help]\nBrowser=/tmp/x"},
      {"Coms", "Port", "COM2\r"},
      {"Coms", "Port", "CO\0M2"sv},
      {"Co]ms", "Port", "COM2"},
      {"Co\nms", "Port", "COM2"},
      {"", "Port", "COM2"},
      {"Coms", "Po=rt", "COM2"},
      {"Coms", "", "COM2"},
      {"Coms", "[Port", "COM2"},
      {"Coms", ";Port", "COM2"},
      {"Coms", "  #Port", "COM2"},
      {"Coms", " [Port", "COM2"},
      {"Coms", "   ", "COM2"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ProfileWriteString(file_, c.section, c.key, c.value)) << c.key << "=" << c.value;
  }
  EXPECT_EQ(ReadFile(file_), before);
}

TEST_F(ProfileTest, OnePairOfMatchingQuotesAroundAValueIsDropped) {
  const struct {
    const char* stored;
    const char* read;
  } cases[] = {
      {"\"/home/me/my file.hex\"", "/home/me/my file.hex"},
      {"'TOLM3107'", "TOLM3107"},
      {"  \"padded\"  ", "padded"},
      {"\"\"", ""},
      {"\"\"twice\"\"", "\"twice\""},
      {"\" kept blanks \"", " kept blanks "},
      {"\"", "\""},
      {"\"mixed'", "\"mixed'"},
      {"in\"side\"", "in\"side\""},
      {"\"open", "\"open"},
  };
  for (const auto& c : cases) {
    WriteFile(file_, std::string("[S]\nK=") + c.stored + "\n");
    EXPECT_EQ(Get("S", "K"), c.read) << c.stored;
  }
  WriteFile(file_, "[Run]\nAddress=\"42\"\n");
  EXPECT_EQ(ProfileGetInt(file_, "Run", "Address", 0), 42);
}

// A value that the reading rule would change goes into the file in quotes;
// any other is written as it is.
TEST_F(ProfileTest, EveryWrittenValueReadsBackAsItWas) {
  const struct {
    std::string value;
    std::string line;
  } cases[] = {
      {"plain value", "K=plain value\n"},
      {"\"quoted\"", "K=\"\"quoted\"\"\n"},
      {"'single'", "K=\"'single'\"\n"},
      {" leading", "K=\" leading\"\n"},
      {"trailing\t", "K=\"trailing\t\"\n"},
      {"\"\"", "K=\"\"\"\"\n"},
      {"\"", "K=\"\n"},
      {"a\"b'", "K=a\"b'\n"},
      {"", "K=\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ProfileWriteString(file_, "S", "K", c.value)) << c.value;
    EXPECT_EQ(Get("S", "K"), c.value);
    EXPECT_NE(ReadFile(file_).find(c.line), std::string::npos) << ReadFile(file_);
  }
}

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The writer marks the end of the file with a section of its own while it
// works; texts that look like that marker are values like any other.
TEST_F(ProfileTest, TextsLikeTheWritersOwnMarkerAreStoredIntactAndHarmNothing) {
  using namespace std::string_literals;
  const std::string lookalikes[] = {
      "plain",
      "[\x01pelwick end of file\x01]",
      MarkerLike(0),
      "[" + MarkerLike(0) + "]",
      MarkerLike(0) + MarkerLike(1),
      "\x01",
  };
  for (const auto& text : lookalikes) {
    std::filesystem::remove(file_);
    ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Port", text));
    ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Baud", "9600"));
    ASSERT_TRUE(ProfileWriteString(file_, "Flash", "Verify", "Yes"));
    EXPECT_EQ(Get("Coms", "Port"), text);
    EXPECT_EQ(Get("Coms", "Baud"), "9600");
    EXPECT_EQ(Get("Flash", "Verify"), "Yes");
    EXPECT_EQ(
        NonEmptyLines(ReadFile(file_)),
        (std::vector<std::string>{"[Coms]", "Port=" + text, "Baud=9600", "[Flash]", "Verify=Yes"}));
  }
  // The same texts as section or key names, written and found in a file.
  const std::string names[] = {"\x01pelwick end of file\x01", MarkerLike(0), "\x01"};
  for (const auto& name : names) {
    std::filesystem::remove(file_);
    ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Baud", "9600"));
    ASSERT_TRUE(ProfileWriteString(file_, name, "K", "v"));
    ASSERT_TRUE(ProfileWriteString(file_, "Coms", name, "w"));
    ASSERT_TRUE(ProfileWriteString(file_, "Run", "Address", "1"));
    EXPECT_EQ(Get(name, "K"), "v");
    EXPECT_EQ(Get("Coms", name), "w");
    EXPECT_EQ(Get("Coms", "Baud"), "9600");
    EXPECT_EQ(ProfileGetInt(file_, "Run", "Address", 0), 1);
  }
  // A file that already holds such a section, with a closing comment.
  WriteFile(file_, "[" + MarkerLike(0) + "]\nK=v\n; end\n");
  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Port", "COM2"));
  EXPECT_EQ(
      NonEmptyLines(ReadFile(file_)),
      (std::vector<std::string>{"[" + MarkerLike(0) + "]", "K=v", "; end", "[Coms]", "Port=COM2"}));
}

TEST_F(ProfileTest, WriteReplacesTheFileThroughATemporaryFileAndKeepsItsMode) {
  WriteFile(file_, "[Coms]\nPort=COM1\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);

  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Port", "COM2"));

  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  // A new file took the old one's name: it was never rewritten in place.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640U);
  EXPECT_EQ(Get("Coms", "Port"), "COM2");
  // Nothing but the settings file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Dir()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ProfileTest, WriteThroughASymbolicLinkKeepsTheLink) {
  const std::string target = dir_.File("real.ini");
  WriteFile(target, "[Coms]\nPort=COM1\n");
  std::filesystem::create_symlink(target, file_);

  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Port", "COM2"));
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  EXPECT_EQ(ProfileGetString(target, "Coms", "Port", "", 100), "COM2");
}

std::vector<std::string> FolderListing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A write killed before its rename leaves its temporary file; the next write
// of the same file removes it, but not one whose writer still works on it
// (it holds it locked) nor files of other names.
TEST_F(ProfileTest, AWriteRemovesTheTemporaryFilesOfKilledWrites) {
  WriteFile(file_, "[Coms]\nPort=COM1\n");
  for (const char* name : {"settings.ini.tmp-4711-0", "settings.ini.tmp-1-12", "settings.ini.tmp-x",
                           "settings.ini.tmp-1-", "other.ini.tmp-4711-1", "settings.ini.tmp-2-3"}) {
    WriteFile(dir_.File(name), "[Coms]\nPort=half");
  }
  const int busy = ::open(dir_.File("settings.ini.tmp-2-3").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Port", "COM2"));
  ::close(busy);
  EXPECT_EQ(FolderListing(dir_.Dir()),
            (std::vector<std::string>{"other.ini.tmp-4711-1", "settings.ini", "settings.ini.tmp-1-",
                                      "settings.ini.tmp-2-3", "settings.ini.tmp-x"}));
  EXPECT_EQ(Get("Coms", "Port"), "COM2");
  // Once its writer is gone, the next write takes it away too.
  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Baud", "9600"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("settings.ini.tmp-2-3")));
}

// As root every file may be written, so a link that another user put where
// root's settings file is looked for must not lead root's write into a file
// that user could not change.
TEST_F(ProfileTest, ALinkOfAnotherUserLeadsOnlyWhereThatUserMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links of another user";
  constexpr uid_t kOther = 65534;
  constexpr gid_t kOtherGroup = 65534;
  const std::string victim = dir_.File("victim");
  const std::string original = "root:x:0:0::/root:/bin/sh\n";
  auto otherUsersLink = [&](const std::string& link, const std::string& to) {
    std::filesystem::remove(link);
    std::filesystem::create_symlink(to, link);
    ASSERT_EQ(::lchown(link.c_str(), kOther, kOtherGroup), 0);
  };

  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    bool written;
  };
  const Case cases[] = {
      {"root's file", 0, 0644, false},
      {"root's file, group writable", 0, 0664, false},
      {"root's file, writable by all", 0, 0666, true},
      {"the link owner's file", kOther, 0644, true},
      {"the link owner's read-only file", kOther, 0444, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(victim, original);
    ASSERT_EQ(::chown(victim.c_str(), c.owner, 0), 0);
    ASSERT_EQ(::chmod(victim.c_str(), c.mode), 0);
    otherUsersLink(file_, victim);
    EXPECT_EQ(ProfileWriteString(file_, "Coms", "Port", "COM2"), c.written);
    EXPECT_EQ(ReadFile(victim).starts_with("[Coms]"), c.written) << ReadFile(victim);
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_EQ(FolderListing(dir_.Dir()), (std::vector<std::string>{"settings.ini", "victim"}));
  }

  // Through a chain of links, one of them the other user's.
  WriteFile(victim, original);
  ASSERT_EQ(::chown(victim.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  otherUsersLink(dir_.File("middle"), "victim");
  std::filesystem::remove(file_);
  std::filesystem::create_symlink("middle", file_);
  EXPECT_FALSE(ProfileWriteString(file_, "Coms", "Port", "COM2"));
  EXPECT_EQ(ReadFile(victim), original);

  // A link to a file that does not exist yet: it is not created in a folder
  // the link's owner may not write.
  otherUsersLink(file_, dir_.File("created"));
  EXPECT_FALSE(ProfileWriteString(file_, "Coms", "Port", "COM2"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("created")));

  // Root's own links lead anywhere.
  std::filesystem::remove(file_);
  std::filesystem::create_symlink(victim, file_);
  EXPECT_TRUE(ProfileWriteString(file_, "Coms", "Port", "COM2"));
  EXPECT_EQ(ProfileGetString(victim, "Coms", "Port", "", 100), "COM2");
}

// Runs `call` with the file access rights of the user nobody when the tests
// run as root, who could write any file; the rights of this thread only.
template <class Call>
auto WithoutRootRights(Call call) {
  const bool root = ::geteuid() == 0;
  if (root) {
    ::setfsgid(65534);
    ::setfsuid(65534);
  }
  auto result = call();
  if (root) {
    ::setfsuid(0);
    ::setfsgid(0);
  }
  return result;
}

TEST_F(ProfileTest, AFileThatMayNotBeWrittenIsNotReplaced) {
  // The folder lets anybody add and rename files, so only the file's own
  // permissions decide.
  ASSERT_EQ(::chmod(dir_.Dir().c_str(), 0777), 0);
  const struct {
    mode_t mode;
    bool written;
  } cases[] = {{0444, false}, {0666, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    WriteFile(file_, "[Coms]\nPort=COM1\n");
    ASSERT_EQ(::chmod(file_.c_str(), c.mode), 0);
    const bool written =
        WithoutRootRights([&] { return ProfileWriteString(file_, "Coms", "Port", "COM2"); });
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(Get("Coms", "Port"), c.written ? "COM2" : "COM1");
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Dir()),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove(file_);
  }
}

// Run with sudo, a write leaves a user's settings file the user's: an
// existing file keeps its owner, group and permissions, and a file made in
// the user's folder is the user's, so that the user can still change it. In
// root's own folder a new file is root's.
TEST_F(ProfileTest, AsRootAFileKeepsItsOwnerAndANewOneGetsTheFoldersOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root can write files of another user";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kUserGroup = 65534;
  // The user can reach the folders below this one.
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
  const std::string usersFolder = dir_.File("home");
  ASSERT_EQ(::mkdir(usersFolder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(usersFolder.c_str(), kUser, kUserGroup), 0);

  struct Case {
    const char* name;
    std::string path;
    std::optional<mode_t> existing;  // the user's file with this mode, or none yet
    uid_t owner;                     // after root's write
    gid_t group;
  };
  const Case cases[] = {
      {"the user's file in the user's folder", usersFolder + "/a.ini", 0640, kUser, kUserGroup},
      {"the user's private file in root's folder", dir_.File("b.ini"), 0600, kUser, kUserGroup},
      {"a new file in the user's folder", usersFolder + "/c.ini", std::nullopt, kUser, kUserGroup},
      {"a new file in root's folder", dir_.File("d.ini"), std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existing) {
      WriteFile(c.path, "[Coms]\nPort=COM1\n");
      ASSERT_EQ(::chown(c.path.c_str(), kUser, kUserGroup), 0);
      ASSERT_EQ(::chmod(c.path.c_str(), *c.existing), 0);
    }
    ASSERT_TRUE(ProfileWriteString(c.path, "Coms", "Port", "COM2"));
    struct stat after {};
    ASSERT_EQ(::stat(c.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    if (c.existing) {
      EXPECT_EQ(after.st_mode & 07777, *c.existing);
    }
    EXPECT_EQ(ProfileGetString(c.path, "Coms", "Port", "", 100), "COM2");
    if (c.owner == kUser && c.path.starts_with(usersFolder)) {
      EXPECT_TRUE(
          WithoutRootRights([&] { return ProfileWriteString(c.path, "Coms", "Baud", "9600"); }));
    }
  }
  // No temporary file is left behind.
  EXPECT_EQ(FolderListing(usersFolder), (std::vector<std::string>{"a.ini", "c.ini"}));
}

// Makes writes beyond `limit` bytes fail (EFBIG) for the life of the object,
// as a full disk would; root is not exempt from it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

TEST_F(ProfileTest, AFailedWriteLeavesTheOriginalWholeAndNoTemporaryFile) {
  const std::string original = "; bench 4\n[Coms]\nPort=COM1\n[Flash]\nMask=0x00000000000000ff\n";
  WriteFile(file_, original);
  {
    FileSizeLimit limit(256);
    EXPECT_FALSE(ProfileWriteString(file_, "pelwick", "File", std::string(4000, 'a')));
  }
  EXPECT_EQ(ReadFile(file_), original);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Dir()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ProfileTest, WritersOfTheSameFileDropNoValueOfEachOther) {
  constexpr int kWrites = 40;
  auto writer = [&](const std::string& prefix) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_TRUE(ProfileWriteString(file_, "Coms", prefix + std::to_string(i), "v"));
    }
  };
  std::thread a(writer, "A");
  std::thread b(writer, "B");
  a.join();
  b.join();
  for (const char* prefix : {"A", "B"}) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_EQ(Get("Coms", prefix + std::to_string(i)), "v") << prefix << i;
    }
  }
}

TEST_F(ProfileTest, WriteFailsWhereNoFileCanBe) {
  EXPECT_FALSE(ProfileWriteString(dir_.File("no/such/dir.ini"), "Coms", "Port", "COM1"));
  // A folder in the file's place is neither read nor replaced.
  std::filesystem::create_directory(file_);
  EXPECT_FALSE(ProfileWriteString(file_, "Coms", "Port", "COM1"));
  EXPECT_TRUE(std::filesystem::is_directory(file_));
  EXPECT_EQ(Get("Coms", "Port"), "<default>");
  EXPECT_FALSE(ProfileWriteString("", "Coms", "Port", "COM1"));
}

// Runs `call` on a thread of its own and gives up waiting after 10 s, so a
// call that blocks fails the test instead of hanging it.
bool FinishesInTime(std::function<void()> call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([call = std::move(call), done] {
    call();
    done->set_value();
  }).detach();
  return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST_F(ProfileTest, DevicesAndPipesAreNoSettingsFiles) {
  const std::string fifo = dir_.File("pipe.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    auto value = std::make_shared<std::string>();
    EXPECT_TRUE(FinishesInTime([=] {
      *value = ProfileGetString(path, "Coms", "Port", "COM1", 100);
    })) << path;
    EXPECT_EQ(*value, "COM1") << path;
  }
  auto written = std::make_shared<bool>(true);
  EXPECT_TRUE(FinishesInTime([=] { *written = ProfileWriteString(fifo, "Coms", "Port", "COM2"); }));
  EXPECT_FALSE(*written);
}

TEST_F(ProfileTest, NulBytesNeitherHideNorLoseTheRestOfTheFile) {
  using namespace std::string_literals;
  WriteFile(file_, "[Coms]\nPort=CO\0M3\n[Flash]\nMask=0x0000000000000001\n"s);
  EXPECT_EQ(Get("Coms", "Port"), "COM3");
  EXPECT_EQ(Get("Flash", "Mask"), "0x0000000000000001");
  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Baud", "19200"));
  EXPECT_EQ(Get("Flash", "Mask"), "0x0000000000000001");
  EXPECT_EQ(Get("Coms", "Baud"), "19200");
}

TEST_F(ProfileTest, AnUnclosedSectionLineHidesNothingAfterIt) {
  const std::string contents[] = {
      "[Coms\n[Flash]\nMask=0x0000000000000001\n",
      "[\n[Flash]\nMask=0x0000000000000001\n",
      "[Coms]\nPort=COM1\n   [  \r\n[Flash]\nMask=0x0000000000000001\n",
      "\xEF\xBB\xBF[\n[Flash]\nMask=0x0000000000000001\n",
  };
  for (const auto& content : contents) {
    WriteFile(file_, content);
    EXPECT_EQ(Get("Flash", "Mask"), "0x0000000000000001") << content;
    ASSERT_TRUE(ProfileWriteString(file_, "Run", "Address", "1"));
    EXPECT_EQ(Get("Flash", "Mask"), "0x0000000000000001") << content;
    ASSERT_TRUE(ProfileWriteString(file_, "Flash", "Verify", "Yes"));
    EXPECT_EQ(Get("Flash", "Verify"), "Yes") << content;
    EXPECT_EQ(ProfileGetInt(file_, "Run", "Address", 0), 1) << content;
  }
}

TEST_F(ProfileTest, AUtf8MarkStaysAtTheStart) {
  WriteFile(file_, "\xEF\xBB\xBF[Coms]\nPort=COM8\n");
  EXPECT_EQ(Get("Coms", "Port"), "COM8");
  ASSERT_TRUE(ProfileWriteString(file_, "Coms", "Baud", "19200"));
  const std::string after = ReadFile(file_);
  EXPECT_TRUE(after.starts_with("\xEF\xBB\xBF[Coms]\n")) << after;
  EXPECT_EQ(after.find("\xEF\xBB\xBF", 1), std::string::npos) << after;
  EXPECT_EQ(Get("Coms", "Port"), "COM8");
}

TEST_F(ProfileTest, AnyContentReadsWithoutHarm) {
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  const std::string contents[] = {
      garbage,
      "no sections at all\nPort=COM3\n",
      "[unclosed\nPort=COM3\n",
      "[Coms]\nPort=" + std::string(1 << 20, 'x') + "\n",
      "=\n==\n[]\n[=]\n;\n#\n[Coms\n]\n",
      "\xEF\xBB\xBF[Coms]\nPort=COM8\n",
  };
  for (const auto& content : contents) {
    WriteFile(file_, content);
    const std::string port = Get("Coms", "Port");
    EXPECT_LE(port.size(), 1023U);
    EXPECT_TRUE(ProfileWriteString(file_, "Run", "Address", "1"));
    EXPECT_EQ(ProfileGetInt(file_, "Run", "Address", 0), 1);
  }
  EXPECT_EQ(Get("Coms", "Port"), "COM8");
}

}  // namespace

namespace {

struct ProfileWrite {
  std::string section;
  std::string key;
  std::string value;
};

// Several values set in one profile and saved once give the file that as
// many single writes give, whatever the file held before.
TEST_F(ProfileTest, OneSaveOfSeveralValuesWritesWhatSingleWritesWrite) {
  const std::string before[] = {
      "",
      "; settings\n[Coms]\nPort=COM1\n\n[Other]\nKeep=1\n; closing comment\n",
      "\xEF\xBB\xBF[Flash]\r\nVerify=No\r\n",
      "[" + MarkerLike(0) + "]\nK=v\n",
  };
  const std::vector<ProfileWrite> writes = {
      {"Coms", "Port", "COM9"},
      {"Flash", "Verify", "Yes"},
      {"Run", "Address", "1"},
      {"coms", "BAUD", " 19200 "},
      {"New", "Path", "\"/srv/my file.hex\""},
      {"Coms", "Port", MarkerLike(0)},
      {"Coms", "Port", "COM3"},
  };
  const std::string single = dir_.File("single.ini");
  for (const std::string& content : before) {
    WriteFile(single, content);
    for (const auto& w : writes) ASSERT_TRUE(ProfileWriteString(single, w.section, w.key, w.value));

    WriteFile(file_, content);
    Profile profile = Profile::Edit(file_);
    for (const auto& w : writes) ASSERT_TRUE(profile.Set(w.section, w.key, w.value));
    // The values set are found before the file is written.
    EXPECT_EQ(profile.GetString("Coms", "Baud", "", 100), " 19200 ");
    EXPECT_EQ(ReadFile(file_), content);
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(ReadFile(file_), ReadFile(single)) << content;
  }
}

TEST_F(ProfileTest, AProfileThatOnlyRefusesValuesOrSetsNothingWritesNothing) {
  {
    Profile profile = Profile::Edit(file_);
    EXPECT_FALSE(profile.Set("Coms", "Port", "COM1\n[Flash]"));
    EXPECT_FALSE(profile.Set("Co]ms", "Port", "COM1"));
    EXPECT_TRUE(profile.Save());
  }
  EXPECT_FALSE(std::filesystem::exists(file_));

  WriteFile(file_, "[Coms]\nPort=COM1\n");
  Profile profile = Profile::Edit(file_);
  EXPECT_EQ(profile.GetString("Coms", "Port", "", 100), "COM1");
  EXPECT_FALSE(profile.Set("Coms", "Port", "COM2\r"));
  EXPECT_TRUE(profile.Set("Coms", "Baud", "9600"));
  ASSERT_TRUE(profile.Save());
  EXPECT_EQ(Get("Coms", "Port"), "COM1");
  EXPECT_EQ(Get("Coms", "Baud"), "9600");
}

TEST_F(ProfileTest, AnEditHoldsTheLockFromItsFirstChangeToItsEnd) {
  WriteFile(file_, "[Coms]\nPort=COM1\n");
  std::future<bool> other;
  {
    Profile profile = Profile::Edit(file_);
    ASSERT_TRUE(profile.Set("Coms", "Port", "COM2"));
    // Another writer waits for the lock, so the value it writes comes after
    // this profile's save instead of being dropped by it.
    other = std::async(std::launch::async,
                       [this] { return ProfileWriteString(file_, "Coms", "Baud", "19200"); });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_TRUE(profile.Save());
  }
  ASSERT_TRUE(other.get());
  EXPECT_EQ(Get("Coms", "Port"), "COM2");
  EXPECT_EQ(Get("Coms", "Baud"), "19200");
}

TEST_F(ProfileTest, AProfileReadsItsFileOnceAndWritesItOncePerSave) {
  WriteFile(file_, "[Coms]\nPort=COM1\n");
  const CountingFiles counted;
  const Profile read = Profile::Read(file_, counted);
  EXPECT_EQ(read.GetString("Coms", "Port", "", 100), "COM1");
  EXPECT_EQ(read.GetInt("Coms", "Missing", 7), 7);
  EXPECT_EQ(counted.reads, 1);

  const CountingFiles edited;
  Profile profile = Profile::Edit(file_, edited);
  EXPECT_EQ(edited.reads, 0);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(profile.Set("S", "K" + std::to_string(i), "v"));
  EXPECT_EQ(profile.GetString("Coms", "Port", "", 100), "COM1");
  ASSERT_TRUE(profile.Save());
  EXPECT_EQ(edited.reads, 1);
  EXPECT_EQ(edited.writes, 1);
  EXPECT_EQ(Get("S", "K11"), "v");
}

}  // namespace

// The Windows side of files and folders, on the real system calls (under
// wine in CI).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "config/app_startup.h"
#include "config/atomic_file.h"
#include "config/file_lock.h"
#include "config/profile.h"
#include "config/regular_file.h"
#include "platform/wide_text.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable changes, because the pointer from
  // _wgetenv refers to the environment's own storage.
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    if (const wchar_t* old = _wgetenv(name)) saved_ = old;
    _wputenv_s(name, value.c_str());
  }
  // A variable that was unset leaves saved_ empty, and _wputenv_s with an empty value removes the
  // variable, so this one call restores both cases.
  ~ScopedEnv() { _wputenv_s(name_, saved_.c_str()); }

 private:
  // Only the pointer is kept, so the name must outlive the object; a string literal does.
  const wchar_t* name_;
  std::wstring saved_;
};

// Holds a file open as an editor or a virus scanner does: readers may share
// it, but it may not be deleted or renamed over meanwhile.
class ReaderHold {
 public:
  // The file must already exist, since OPEN_EXISTING creates nothing; a failed open shows in
  // Held(). While the handle is open, any other open that asks for write or delete access gets a
  // sharing violation.
  explicit ReaderHold(const std::string& path)
      : handle_(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  // A copy would close the same handle a second time.
  ReaderHold(const ReaderHold&) = delete;
  ReaderHold& operator=(const ReaderHold&) = delete;
  ~ReaderHold() { Release(); }
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Resetting the handle makes a second call harmless, so the destructor may run after an explicit
  // release. Nothing here is synchronised: a thread that calls this must be joined before another
  // uses the object.
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// Names in the folder, so a test sees what a write left behind.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(WidePath(dir)))) {
    names.push_back(Utf8Text(entry.path().filename().wstring()));
  }
  // Directory iteration has no specified order, so sorting is what lets tests compare against a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWhole(const std::string& path) {
  std::string content;
  // EXPECT is used because the ASSERT macros return without a value and so don't compile in a
  // function that returns a string. After a failure the caller still gets whatever content holds.
  EXPECT_EQ(ReadRegularFile(path, content), ReadOutcome::kRead) << path;
  return content;
}

class WindowsFilesTest : public testing::Test {
 protected:
  TempDir dir_;
};

TEST(ProgramFoldersTest, ProgramFolderHoldsTheRunningProgram) {
  const std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '\\');
  wchar_t self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0U);
  // The name is appended with no separator, which relies on the trailing backslash checked above.
  // fs::equivalent compares the files themselves, so differences in case or short names in the two
  // paths don't matter.
  EXPECT_TRUE(fs::equivalent(fs::path(WidePath(dir + "windows_tests.exe")), fs::path(self)));
}

TEST_F(WindowsFilesTest, WithoutAWritableProgramFolderSettingsGoToAppData) {
  // This must be set before StartUp runs. The test itself doesn't create the Roaming folder.
  ScopedEnv appData(L"APPDATA", WidePath(dir_.File("Roaming")));
  const std::string absent = dir_.File("not-there\\");
  std::ostringstream err;
  const StartupResult r = StartUp(absent, "cb=57600", err);
  EXPECT_EQ(r.settings.SettingsPath, dir_.File("Roaming") + "\\pelwick\\pelwick.ini");
  EXPECT_EQ(ProfileGetString(r.settings.SettingsPath, "Coms", "Baud", "", 1024), "57600");
  EXPECT_EQ(err.str(), "");

  // A writable program folder keeps its own file.
  EXPECT_EQ(DefaultSettingsPath(dir_.Dir()), dir_.Dir() + "pelwick.ini");
}

// Every line of the text ends with CR LF.
bool AllLinesEndWithCrLf(const std::string& text) {
  // The check for position 0 keeps text[at - 1] in range. For "a\r\nb\n" the line feed at 2
  // follows a CR and passes, while the one at 4 follows 'b' and gives false.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return false;
  }
  // This also rejects empty text and a last line without an ending, neither of which the loop
  // notices.
  return text.ends_with("\r\n");
}

TEST_F(WindowsFilesTest, SettingsFilesAreWrittenWithCrLfAndReadWithEitherLineEnd) {
  const std::string file = dir_.File("board.ini");
  // The input has bare LF endings, so the first write has to convert the lines it doesn't
  // otherwise touch.
  WriteFile(file, "; bench 3\n[Coms]\nPort=COM3\n\n[Flash]\nVerify=No\n");
  EXPECT_EQ(ProfileGetString(file, "coms", "port", "", 1024), "COM3");
  ASSERT_TRUE(ProfileWriteString(file, "Coms", "Baud", "115200"));
  const std::string first = ReadWhole(file);
  EXPECT_TRUE(AllLinesEndWithCrLf(first)) << first;
  EXPECT_TRUE(first.starts_with("; bench 3\r\n")) << first;
  // The new key lands directly after the section's last entry, ahead of the blank line that
  // separates it from [Flash].
  EXPECT_NE(first.find("\r\nPort=COM3\r\nBaud=115200\r\n"), std::string::npos) << first;

  // A second write changes the one value and nothing else.
  ASSERT_TRUE(ProfileWriteString(file, "Flash", "Verify", "Yes"));
  std::string expected = first;
  // 9 is the length of "Verify=No", so the CR LF after it stays in the expected text.
  expected.replace(expected.find("Verify=No"), 9, "Verify=Yes");
  EXPECT_EQ(ReadWhole(file), expected);
  EXPECT_EQ(ProfileGetString(file, "Coms", "Baud", "", 1024), "115200");
  EXPECT_EQ(ProfileGetString(file, "Flash", "Verify", "", 1024), "Yes");
}

TEST_F(WindowsFilesTest, PathsWithLettersBeyondAsciiWork) {
  // "Prüfstand Ωμέγα": the names reach the system as UTF-16.
  const std::string folder = dir_.File(
      "Pr\xC3\xBC"
      "fstand \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1");
  // The literal above is split after \xBC because the 'f' that follows is a hex digit and would be
  // taken into the escape.
  ASSERT_TRUE(CreateDirectoryW(WidePath(folder).c_str(), nullptr));
  const std::string settings = folder + "\\b\xC3\xA4nk.ini";
  ASSERT_TRUE(ProfileWriteString(settings, "pelwick", "File", folder + "\\app.hex"));
  EXPECT_EQ(ProfileGetString(settings, "pelwick", "File", "", 1024), folder + "\\app.hex");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"b\xC3\xA4nk.ini"});

  const std::string hex = folder + "\\app.hex";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read. Binary mode keeps "\r\n" from becoming "\r\r\n".
  std::ofstream(fs::path(WidePath(hex)), std::ios::binary) << ":00000001FF\r\n";
  std::string content;
  EXPECT_EQ(ReadRegularFile(hex, content), ReadOutcome::kRead);
  EXPECT_EQ(content, ":00000001FF\r\n");
}

TEST_F(WindowsFilesTest, ReplaceWaitsForAReaderThatHoldsTheFileAMoment) {
  const std::string file = dir_.File("pelwick.ini");
  WriteFile(file, "old");
  ReaderHold reader(file);
  ASSERT_TRUE(reader.Held());
  std::thread release([&reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader.Release();
  });
  // The reader lets go only after about 200 ms, so a replace that gave up on the first sharing
  // violation would fail here.
  EXPECT_TRUE(ReplaceFileAtomically(file, "new"));
  // Joining comes before reader goes out of scope, since the thread holds a reference to it;
  // destroying an unjoined thread would also end the program.
  release.join();
  EXPECT_EQ(ReadWhole(file), "new");
  EXPECT_EQ(Names(dir_.Dir()), std::vector<std::string>{"pelwick.ini"});
}

TEST_F(WindowsFilesTest, AReaderThatNeverLetsGoFailsTheReplaceAndLeavesNoTemporaryFile) {
  const std::string file = dir_.File("pelwick.ini");
  WriteFile(file, "old");
  ReaderHold reader(file);
  ASSERT_TRUE(reader.Held());
  // Nothing releases the reader during this call, so the replace has to stop trying by itself.
  EXPECT_FALSE(ReplaceFileAtomically(file, "new"));
  reader.Release();
  EXPECT_EQ(ReadWhole(file), "old");
  EXPECT_EQ(Names(dir_.Dir()), std::vector<std::string>{"pelwick.ini"});
}

TEST_F(WindowsFilesTest, AReadOnlyFileIsNotReplaced) {
  const std::string file = dir_.File("pelwick.ini");
  WriteFile(file, "[Coms]\r\nPort=COM1\r\n");
  ASSERT_TRUE(SetFileAttributesW(WidePath(file).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(ProfileWriteString(file, "Coms", "Port", "COM2"));
  EXPECT_EQ(ProfileGetString(file, "Coms", "Port", "", 1024), "COM1");
  // DeleteFileW refuses a read-only file, so the attribute is cleared before the temporary folder
  // is cleaned up.
  SetFileAttributesW(WidePath(file).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Names(dir_.Dir()), std::vector<std::string>{"pelwick.ini"});
}

TEST_F(WindowsFilesTest, TheLockIsASideFileHeldByOneAtATimeAndGoneAfterwards) {
  const std::string file = dir_.File("pelwick.ini");
  {
    const FileLock first(file, std::chrono::milliseconds(0));
    ASSERT_TRUE(first.Held());
    // The locked file doesn't exist yet, so taking the lock neither needs nor creates it.
    EXPECT_EQ(Names(dir_.Dir()), std::vector<std::string>{"pelwick.ini.lock"});
    // Both locks belong to the same thread, so this also shows that the lock can't be taken twice
    // by one owner.
    const FileLock second(file, std::chrono::milliseconds(50));
    EXPECT_FALSE(second.Held());
    // The locked file itself stays free for readers and the replace.
    EXPECT_TRUE(ReplaceFileAtomically(file, "x"));
    EXPECT_EQ(ReadWhole(file), "x");
  }
  EXPECT_EQ(Names(dir_.Dir()), std::vector<std::string>{"pelwick.ini"});
  const FileLock again(file, std::chrono::milliseconds(0));
  EXPECT_TRUE(again.Held());
}

TEST_F(WindowsFilesTest, AWaitingWriterGetsTheLockWhenTheHolderLetsGo) {
  const std::string file = dir_.File("pelwick.ini");
  // Holding the lock through a pointer lets the other thread end it early with reset().
  auto first = std::make_unique<FileLock>(file, std::chrono::milliseconds(0));
  ASSERT_TRUE(first->Held());
  std::thread release([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.reset();
  });
  // Five seconds is only the upper limit; the holder lets go after about 100 ms.
  const FileLock second(file, std::chrono::seconds(5));
  release.join();
  EXPECT_TRUE(second.Held());
}

TEST_F(WindowsFilesTest, OnlyRegularFilesAreRead) {
  std::string content;
  EXPECT_EQ(ReadRegularFile(dir_.File("missing.ini"), content), ReadOutcome::kMissing);
  // A missing folder is a different system error from a missing file, yet both must be reported as
  // kMissing.
  EXPECT_EQ(ReadRegularFile(dir_.File("no-folder\\missing.ini"), content), ReadOutcome::kMissing);
  EXPECT_EQ(ReadRegularFile(dir_.Dir(), content), ReadOutcome::kUnreadable);
  // NUL is a device that can be opened from any folder, so a successful open isn't enough to call
  // something a regular file.
  EXPECT_EQ(ReadRegularFile("NUL", content), ReadOutcome::kUnreadable);
  EXPECT_FALSE(CanReadRegularFile("NUL"));
  // The explicit length of 5 counts a, NUL, b, CR and LF; without it the string would stop at the
  // NUL and hold just "a".
  WriteFile(dir_.File("a.ini"), std::string("a\0b\r\n", 5));
  EXPECT_EQ(ReadRegularFile(dir_.File("a.ini"), content), ReadOutcome::kRead);
  EXPECT_EQ(content, std::string("a\0b\r\n", 5));
  EXPECT_TRUE(CanReadRegularFile(dir_.File("a.ini")));
}

}  // namespace

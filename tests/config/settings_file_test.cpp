/*
 * Exercises how a settings record is read from an ini file, changed by overrides and written back,
 * and how the 64-bit mask is turned into text and parsed again. The LoadSettings tests share a
 * fixture that supplies a scratch folder and a record pointing at a file there, which does not
 * exist until a test writes or saves it. Most of them follow the same path: put text in the file,
 * load it, then compare the record's fields. The mask and setting-row tests at the end need no
 * file.
 */
#include "config/settings_file.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "config/profile.h"
#include "config/settings_table.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

class LoadSettingsTest : public testing::Test {
 protected:
  // Declared before settings_, whose initialiser calls Fresh() and reads dir_. Members are
  // initialised in declaration order, so swapping the two would use the folder before it exists.
  TempDir dir_;
  DownloadSettings settings_ = Fresh();

  // Sets only the two paths; the other fields keep the values the record is constructed with.
  // Tests that need a second, independent record on the same file call this again.
  DownloadSettings Fresh() const {
    DownloadSettings s;
    s.ProgramDir = "/opt/pelwick/bin/";
    s.SettingsPath = dir_.File("pelwick.ini");
    return s;
  }
};

TEST_F(LoadSettingsTest, MissingFileGivesTheDefaults) {
  // Values that differ from the defaults, so the checks on Port, Mask and Address fail if loading
  // leaves a field alone when its key is absent.
  settings_.Port = "stale";
  settings_.Mask = 7;
  settings_.Address = 9;
  LoadSettings(settings_);
  // The default file name is built from ProgramDir, which already ends with a slash.
  EXPECT_EQ(settings_.File, "/opt/pelwick/bin/sample.hex");
  EXPECT_EQ(settings_.Port, "COM1");
  EXPECT_EQ(settings_.Baud, "9600");
  EXPECT_EQ(settings_.MassErase, "No");
  EXPECT_EQ(settings_.Program, "Yes");
  EXPECT_EQ(settings_.Verify, "No");
  EXPECT_EQ(settings_.Protect, "No");
  EXPECT_EQ(settings_.Pack, "No");
  EXPECT_EQ(settings_.Retries, 0);
  EXPECT_EQ(settings_.Autorun, "No");
  EXPECT_EQ(settings_.Key0, "A7F");
  EXPECT_EQ(settings_.Mask, 0U);
  EXPECT_EQ(settings_.Part, "TOLM3107");
  EXPECT_EQ(settings_.Address, 0);
}

TEST_F(LoadSettingsTest, ReadsEveryKeyFromItsSection) {
  WriteFile(settings_.SettingsPath,
            "[pelwick]\nFile=/data/fw.hex\nPart=TOLM3101\nPropertyPage=3\n"
            "[Coms]\nPort=/dev/ttyUSB1\nBaud=115200\n"
            "[Flash]\nMassErase=Yes\nProgram=No\nVerify=Yes\nProtect=Yes\nKey0=1234\n"
            "Mask=0x80000000000000ff\nPack=Yes\nRetries=2\n"
            "[Run]\nAutorun=Yes\nAddress=-2\n");
  // The file says 3; the record must still hold 1 after the load.
  settings_.PropertyPage = 1;
  LoadSettings(settings_);
  EXPECT_EQ(settings_.File, "/data/fw.hex");
  EXPECT_EQ(settings_.Part, "TOLM3101");
  EXPECT_EQ(settings_.Port, "/dev/ttyUSB1");
  EXPECT_EQ(settings_.Baud, "115200");
  EXPECT_EQ(settings_.MassErase, "Yes");
  EXPECT_EQ(settings_.Program, "No");
  EXPECT_EQ(settings_.Verify, "Yes");
  EXPECT_EQ(settings_.Protect, "Yes");
  EXPECT_EQ(settings_.Pack, "Yes");
  EXPECT_EQ(settings_.Retries, 2);
  EXPECT_EQ(settings_.Autorun, "Yes");
  EXPECT_EQ(settings_.Key0, "1234");
  EXPECT_EQ(settings_.Mask, 0x80000000000000ffULL);
  EXPECT_EQ(settings_.Address, -2);
  // PropertyPage belongs to the configuration sheet.
  EXPECT_EQ(settings_.PropertyPage, 1);
}

TEST_F(LoadSettingsTest, TextsAreCutAt1023CharactersAndOddValuesKeptAsStored) {
  // 2001 characters with the slash, so the expected text is the slash and 1022 letters.
  const std::string longPath = "/" + std::string(2000, 'p');
  WriteFile(settings_.SettingsPath, "[pelwick]\nFile=" + longPath +
                                        "\n[Flash]\nVerify=yes\nMask=0xff\n[Run]\nAddress=12ab\n");
  LoadSettings(settings_);
  EXPECT_EQ(settings_.File, longPath.substr(0, 1023));
  EXPECT_EQ(settings_.Verify, "yes");  // not "Yes": the worker will treat it as no
  EXPECT_FALSE(IsYes(settings_.Verify));
  // "0xff" lacks the full sixteen digits and therefore counts as 0, not 255.
  EXPECT_EQ(settings_.Mask, 0U);
  // The number ends at the first character that is not a digit: "12ab" gives 12.
  EXPECT_EQ(settings_.Address, 12);
}

TEST_F(LoadSettingsTest, OverridesHoldOverWhatTheFileSays) {
  WriteFile(settings_.SettingsPath,
            "[Coms]\nPort=COM1\nBaud=9600\n[Flash]\nMask=0x0000000000000001\n[Run]\nAddress=5\n");
  // Section and key match without regard to case, as "coms" and "BAUD" show. The last two entries
  // must have no effect: PropertyPage is not loaded here, and a known key under an unknown section
  // must not displace COM9.
  const std::vector<SettingWrite> overrides = {
      {"Coms", "Port", "COM9"},
      {"coms", "BAUD", "57600"},
      {"Flash", "Mask", "0x00000000000000ff"},
      {"Run", "Address", "1"},
      {"pelwick", "File", std::string(1500, 'f')},
      {"Flash", "Key0", "a7f"},
      {"pelwick", "PropertyPage", "4"},
      {"Nowhere", "Port", "COM0"},
  };
  LoadSettings(settings_, overrides);
  EXPECT_EQ(settings_.Port, "COM9");
  EXPECT_EQ(settings_.Baud, "57600");
  EXPECT_EQ(settings_.Mask, 0xffU);
  EXPECT_EQ(settings_.Address, 1);
  // An override is cut to the same 1023 characters as a value read from the file.
  EXPECT_EQ(settings_.File, std::string(1023, 'f'));
  EXPECT_EQ(settings_.Key0, "a7f");
  EXPECT_EQ(settings_.PropertyPage, 0);
}

TEST_F(LoadSettingsTest, OverridesGiveTheSameRecordAsASuccessfulWrite) {
  const std::vector<SettingWrite> overrides = {
      {"pelwick", "Part", "tolm3105"},
      {"Flash", "MassErase", "Yes"},
      {"Flash", "Mask", "0xz000000000000000"},
      {"Run", "Address", "4294967295"},
      {"Run", "Autorun", "No"},
  };
  // Loaded while the settings file is still absent, so its values come from the overrides and the
  // defaults alone. After the writes below, the file would supply the same values and the
  // comparison would prove nothing.
  DownloadSettings applied = Fresh();
  LoadSettings(applied, overrides);

  for (const auto& w : overrides)
    ASSERT_TRUE(ProfileWriteString(settings_.SettingsPath, w.section, w.key, w.value));
  LoadSettings(settings_);

  EXPECT_EQ(applied.Part, settings_.Part);
  EXPECT_EQ(applied.MassErase, settings_.MassErase);
  EXPECT_EQ(applied.Mask, settings_.Mask);
  EXPECT_EQ(applied.Address, settings_.Address);
  // 4294967295 is 2^32 - 1, which wraps to -1 in 32 bits. The fixed value is checked as well,
  // since two equally wrong records would also agree.
  EXPECT_EQ(applied.Address, -1);
  EXPECT_EQ(applied.Autorun, settings_.Autorun);
}

TEST_F(LoadSettingsTest, RetriesOutsideTheirRangeAreHeldToIt) {
  const struct {
    const char* text;
    std::int32_t retries;
  } cases[] = {
      {"3", 3},
      {"-1", 0},
      {"many", 0},
      {"100", kMaxRetries},
      {"101", kMaxRetries},
      {"4294967295", 0},  // reads as -1
      {"2147483647", kMaxRetries},
  };
  // Every text takes both ways in: as an override, then from the file. The file holds 1 during the
  // first, a result no row expects, so an ignored override is noticed.
  for (const auto& c : cases) {
    WriteFile(settings_.SettingsPath, "[Flash]\nRetries=1\n");
    DownloadSettings applied = Fresh();
    LoadSettings(applied, {{"Flash", "Retries", c.text}});
    EXPECT_EQ(applied.Retries, c.retries) << c.text;
    WriteFile(settings_.SettingsPath, std::string("[Flash]\nRetries=") + c.text + "\n");
    LoadSettings(settings_);
    EXPECT_EQ(settings_.Retries, c.retries) << c.text;
  }
}

TEST_F(LoadSettingsTest, ARecordSavedAndLoadedAgainIsTheSameRecord) {
  DownloadSettings saved = Fresh();
  saved.File = "/data/my fw.hex";
  // The leading blank has to survive the trip; Windows' own profile reading drops blanks around a
  // bare value.
  saved.Port = " /dev/ttyUSB1";
  saved.Baud = "115200";
  saved.MassErase = "Yes";
  saved.Program = "No";
  saved.Verify = "Yes";
  saved.Protect = "Yes";
  saved.Pack = "Yes";
  saved.Retries = 7;
  saved.OnlyChanged = "Yes";
  saved.Autorun = "Yes";
  // The quotes are part of the key. Profile reading on Windows strips one enclosing pair, so a
  // value written as it stands would lose them.
  saved.Key0 = "\"C0DE\"";
  // Sets both the top and the bottom bit, so a mask narrowed or sign-extended on the way is
  // caught.
  saved.Mask = 0x8000000000000001ULL;
  saved.Part = "TOLM3101";
  saved.Address = -1;
  saved.PropertyPage = 3;
  // Both sets are needed: the sheet's own set leaves out File and Retries, as the exact text in
  // SavingWritesOnlyTheSettingsOfItsUse shows.
  ASSERT_TRUE(SaveSettings(saved, kLoadedForJobs | kSavedBySheet));

  LoadSettings(settings_);
  // LoadSettings leaves PropertyPage alone, so it takes this second read to bring the 3 back.
  ReloadSettings(settings_, kReadBySheet);
  EXPECT_EQ(settings_.File, saved.File);
  EXPECT_EQ(settings_.Port, saved.Port);
  EXPECT_EQ(settings_.Baud, saved.Baud);
  EXPECT_EQ(settings_.MassErase, saved.MassErase);
  EXPECT_EQ(settings_.Program, saved.Program);
  EXPECT_EQ(settings_.Verify, saved.Verify);
  EXPECT_EQ(settings_.Protect, saved.Protect);
  EXPECT_EQ(settings_.Pack, saved.Pack);
  EXPECT_EQ(settings_.Retries, saved.Retries);
  EXPECT_EQ(settings_.OnlyChanged, saved.OnlyChanged);
  EXPECT_EQ(settings_.Autorun, saved.Autorun);
  EXPECT_EQ(settings_.Key0, saved.Key0);
  EXPECT_EQ(settings_.Mask, saved.Mask);
  EXPECT_EQ(settings_.Part, saved.Part);
  EXPECT_EQ(settings_.Address, saved.Address);
  EXPECT_EQ(settings_.PropertyPage, saved.PropertyPage);
}

// The file's text with its lines ended by "\n": Windows writes settings
// files with CR LF (its own suite checks that).
std::string TextWithNewlines(const std::string& path) {
  std::string text = ReadFile(path);
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows: "a\r\nb\rc" becomes "a\nb\rc", so a stray CR still shows
    // up in a comparison.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines.push_back(text[i]);
  }
  return lines;
}

TEST_F(LoadSettingsTest, SavingWritesOnlyTheSettingsOfItsUse) {
  DownloadSettings s = Fresh();
  s.File = "/data/fw.hex";
  s.RecentFiles = "/data/fw.hex|/data/old.hex";
  // Retries and Port are changed too, yet must be missing from the text that a file choice writes.
  s.Retries = 5;
  s.Port = "COM4";

  ASSERT_TRUE(SaveSettings(s, kSavedByFileChoice));
  // A file chosen in the window goes into the file box's recent list too.
  EXPECT_EQ(TextWithNewlines(s.SettingsPath),
            "[pelwick]\nFile=/data/fw.hex\nRecentFiles=/data/fw.hex|/data/old.hex\n");

  // Emptied so that the next comparison sees what the sheet's save writes and nothing left from
  // the first one.
  WriteFile(s.SettingsPath, "");
  ASSERT_TRUE(SaveSettings(s, kSavedBySheet));
  // File under [Log] is a different setting from File under [pelwick]: it stays empty although
  // s.File is set. Sections after the first are set off by two empty lines.
  EXPECT_EQ(TextWithNewlines(s.SettingsPath),
            "[pelwick]\nPropertyPage=0\nPart=TOLM3107\nLoadAddress=\n\n\n"
            "[Coms]\nPort=COM4\nBaud=9600\n\n\n"
            "[Flash]\nMassErase=No\nProgram=Yes\nVerify=No\nProtect=No\nPack=No\nOnlyChanged="
            "No\nWatch=No\n"
            "Key0=A7F\n"
            "Mask=0x0000000000000000\n\n\n"
            "[Run]\nAutorun=No\nAddress=0\n\n\n"
            "[Log]\nFile=\nSerialAddress=\nSerialCounter=\nSerialFormat=u32le\n");
}

TEST_F(LoadSettingsTest, AFreshRecordHoldsWhatAMissingFileGivesButNoFile) {
  DownloadSettings loaded = Fresh();
  LoadSettings(loaded);
  const DownloadSettings fresh;
  // Without a ProgramDir there is no folder to build the sample file's name from, so this is the
  // one field where the two records differ.
  EXPECT_EQ(fresh.File, "");
  EXPECT_EQ(fresh.Port, loaded.Port);
  EXPECT_EQ(fresh.Baud, loaded.Baud);
  EXPECT_EQ(fresh.MassErase, loaded.MassErase);
  EXPECT_EQ(fresh.Program, loaded.Program);
  EXPECT_EQ(fresh.Verify, loaded.Verify);
  EXPECT_EQ(fresh.Protect, loaded.Protect);
  EXPECT_EQ(fresh.Pack, loaded.Pack);
  EXPECT_EQ(fresh.Retries, loaded.Retries);
  EXPECT_EQ(fresh.OnlyChanged, loaded.OnlyChanged);
  EXPECT_EQ(fresh.Watch, loaded.Watch);
  EXPECT_EQ(fresh.Autorun, loaded.Autorun);
  EXPECT_EQ(fresh.Key0, loaded.Key0);
  EXPECT_EQ(fresh.Mask, loaded.Mask);
  EXPECT_EQ(fresh.Part, loaded.Part);
  EXPECT_EQ(fresh.Address, loaded.Address);
  EXPECT_EQ(fresh.LogFile, loaded.LogFile);
  EXPECT_EQ(fresh.SerialFormat, loaded.SerialFormat);
  EXPECT_EQ(fresh.PropertyPage, 0);
}

struct MaskCase {
  const char* text;
  std::uint64_t value;
};

TEST(ParseMaskTest, Table) {
  // Text counts as a mask only with a lower-case "0x" and exactly sixteen characters after it;
  // otherwise the result is 0. Digits may be of either case. A lower-case letter is worth its code
  // less 0x57, so "a" (0x61) is 10 and "g" (0x67) is 16.
  const MaskCase cases[] = {
      {"0x00000000000000ff", 0xff},
      {"0x00000000000000FF", 0xff},
      {"0X00000000000000ff", 0},
      {"0xff", 0},
      {"0", 0},
      {"", 0},
      {"0x00000000000000ff0", 0},
      {"0x0000000000000ff", 0},
      {"1x00000000000000ff", 0},
      {"0x0000000000000000", 0},
      {"0xffffffffffffffff", 0xffffffffffffffffULL},
      {"0x00000000ffffffff", 0xffffffffULL},
      {"0x8000000000000001", 0x8000000000000001ULL},
      {"0x0123456789abcdef", 0x0123456789abcdefULL},
      // A non-digit adds its 8-bit value at its place: "g" is 16, reaching
      // into the next digit.
      {"0x000000000000000g", 0x10},
      {"0x00000000000000g0", 0x100},
      {"0x00000000000000g1", 0x101},
      // "z" is 0x23; at the top digit its high part falls off bit 63.
      {"0xz000000000000000", 0x3000000000000000ULL},
      // "!" is 0x21 - 0x57, kept to 8 bits: 0xca.
      {"0x000000000000000!", 0xca},
      {"0x00000000000000!0", 0xca0},
      {"0x00000000000000!5", 0xca5},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMask(c.text), c.value) << c.text;
}

TEST(FormatMaskTest, SixteenLowerCaseDigitsThatParseBack) {
  EXPECT_EQ(FormatMask(0), "0x0000000000000000");
  EXPECT_EQ(FormatMask(0xffffffffULL), "0x00000000ffffffff");
  EXPECT_EQ(FormatMask(0xABCDEF0123456789ULL), "0xabcdef0123456789");
  // ParseMask also answers 0 for text it rejects, so the 0 here proves little; the other values
  // show that the sixteen-digit form is really accepted.
  for (std::uint64_t value : {0ULL, 1ULL, 0xffULL, 0x8000000000000000ULL, 0x7fffffffffffffffULL,
                              0xffffffffffffffffULL, 0x0123456789abcdefULL}) {
    EXPECT_EQ(ParseMask(FormatMask(value)), value) << value;
  }
}

// The settings-file form's help is made from the rows: every row says what
// it is, and every option names its value.
TEST(SettingRows, EveryRowHasHelpAndEveryOptionAValueName) {
  for (const SettingRow& row : SettingRows()) {
    // Has to be an assertion that ends the test: the next line builds a std::string from the
    // pointer, which is undefined for null.
    ASSERT_NE(row.help, nullptr) << row.key;
    EXPECT_NE(std::string(row.help), "") << row.key;
    ASSERT_NE(row.valueName, nullptr) << row.key;
    // A yes/no option may leave its value name empty, but not null.
    if (row.option != nullptr && row.kind != SettingKind::kYesNo) {
      EXPECT_NE(std::string(row.valueName), "") << row.key;
    }
  }
}

}  // namespace

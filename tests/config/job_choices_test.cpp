#include "config/job_choices.h"

#include <gtest/gtest.h>

#include "config/download_settings.h"

namespace {

// Every yes/no setting of the record and the choice it becomes.
struct YesNoField {
  std::string DownloadSettings::*text;
  bool JobChoices::*choice;
};
const YesNoField kYesNoFields[] = {
    {&DownloadSettings::MassErase, &JobChoices::massErase},
    {&DownloadSettings::Program, &JobChoices::program},
    {&DownloadSettings::Verify, &JobChoices::verify},
    {&DownloadSettings::OnlyChanged, &JobChoices::onlyChanged},
    {&DownloadSettings::Protect, &JobChoices::protect},
    {&DownloadSettings::Autorun, &JobChoices::autorun},
    {&DownloadSettings::Pack, &JobChoices::pack},
};

// The window writes what its controls hold; only the exact "Yes" is yes,
// as the worker has always read the record.
TEST(JobChoices, OnlyTheExactYesIsYes) {
  const struct {
    const char* text;
    bool yes;
  } cases[] = {{"Yes", true},   {"No", false}, {"yes", false}, {"YES", false},
               {"Yes ", false}, {"", false},   {"1", false}};
  for (const YesNoField& field : kYesNoFields) {
    for (const auto& c : cases) {
      DownloadSettings settings;
      settings.*field.text = c.text;
      EXPECT_EQ(JobChoicesFrom(settings).*field.choice, c.yes) << "\"" << c.text << "\"";
    }
  }
}

TEST(JobChoices, BaudIsANumberAndKeepsItsTextForTheLines) {
  const struct {
    const char* text;
    std::uint32_t rate;
  } cases[] = {{"115200", 115200}, {"009600", 9600}, {"12345", 0}, {"fast", 0}, {"", 0}};
  for (const auto& c : cases) {
    DownloadSettings settings;
    settings.Baud = c.text;
    const JobChoices choices = JobChoicesFrom(settings);
    EXPECT_EQ(choices.baud, c.rate) << c.text;
    EXPECT_EQ(choices.baudSetting, c.text);
  }
}

// A front end that makes its choices itself saves them as the record
// stores them, and they read back the same.
TEST(JobChoices, StoredChoicesReadBackTheSame) {
  for (const bool yes : {false, true}) {
    JobChoices choices;
    choices.port = "/dev/ttyUSB0";
    choices.baudSetting = "57600";
    choices.baud = 57600;
    choices.part = "TOLM3101";
    choices.partDbPath = "/opt/pelwick/kvtchip.ini";
    choices.file = "/tmp/a b.hex";
    for (const YesNoField& field : kYesNoFields) choices.*field.choice = yes;
    choices.retries = 3;
    choices.runAddress = 1;
    DownloadSettings settings;
    StoreJobChoices(choices, settings);
    for (const YesNoField& field : kYesNoFields) {
      EXPECT_EQ(settings.*field.text, yes ? "Yes" : "No");
    }
    const JobChoices back = JobChoicesFrom(settings);
    EXPECT_EQ(back.port, choices.port);
    EXPECT_EQ(back.baud, choices.baud);
    EXPECT_EQ(back.baudSetting, choices.baudSetting);
    EXPECT_EQ(back.part, choices.part);
    EXPECT_EQ(back.partDbPath, choices.partDbPath);
    EXPECT_EQ(back.file, choices.file);
    for (const YesNoField& field : kYesNoFields) EXPECT_EQ(back.*field.choice, yes);
    EXPECT_EQ(back.retries, 3);
    EXPECT_EQ(back.runAddress, 1);
  }
}

}  // namespace

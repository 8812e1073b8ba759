#include "config/settings_table.h"

namespace {

using S = DownloadSettings;

// A new setting is one row here (and the page that shows it).
const SettingRow kRows[] = {
    {"pelwick", "PropertyPage", &S::PropertyPage, "0", SettingKind::kNumber, nullptr, false,
     kSavedBySheet | kReadBySheet},
    {"Coms", "Port", &S::Port, "COM1", SettingKind::kText, "cp=", false,
     kLoadedForJobs | kSavedBySheet},
    {"Coms", "Baud", &S::Baud, "9600", SettingKind::kText, "cb=", false,
     kLoadedForJobs | kSavedBySheet},
    {"Flash", "MassErase", &S::MassErase, "No", SettingKind::kYesNo, "fe=", true,
     kLoadedForJobs | kSavedBySheet},
    {"Flash", "Program", &S::Program, "Yes", SettingKind::kYesNo, "fp=", true,
     kLoadedForJobs | kSavedBySheet},
    {"Flash", "Verify", &S::Verify, "No", SettingKind::kYesNo, "fv=", true,
     kLoadedForJobs | kSavedBySheet},
    {"Flash", "Protect", &S::Protect, "No", SettingKind::kYesNo, "fh=", true,
     kLoadedForJobs | kSavedBySheet},
    // "Yes": adjacent records go in writes of up to 250 bytes.
    {"Flash", "Pack", &S::Pack, "No", SettingKind::kYesNo, nullptr, false,
     kLoadedForJobs | kSavedBySheet},
    // Check pages first; erase and write only those that differ.
    {"Flash", "OnlyChanged", &S::OnlyChanged, "No", SettingKind::kYesNo, nullptr, false,
     kLoadedForJobs | kSavedBySheet},
    {"Run", "Autorun", &S::Autorun, "No", SettingKind::kYesNo, "rr=", true,
     kLoadedForJobs | kSavedBySheet},
    {"Run", "Address", &S::Address, "0", SettingKind::kNumber, "rf=", true,
     kLoadedForJobs | kSavedBySheet | kReadBySheet},
    // Key0 is the key the Protection page and the mask use.
    {"Flash", "Key0", &S::Key0, "A7F", SettingKind::kText, "fk=", true,
     kLoadedForJobs | kSavedBySheet},
    {"Flash", "Mask", &S::Mask, "0", SettingKind::kMask, "fm=", true,
     kLoadedForJobs | kSavedBySheet},
    {"pelwick", "Part", &S::Part, "TOLM3107", SettingKind::kText, "ap=", false,
     kLoadedForJobs | kSavedBySheet},
    {"pelwick", "File", &S::File, "sample.hex", SettingKind::kFile, "af=", false,
     kLoadedForJobs | kSavedByFileChoice},
    // Resends of a packet left unanswered.
    {"Flash", "Retries", &S::Retries, "0", SettingKind::kRetries, nullptr, false, kLoadedForJobs},
};

}  // namespace

std::span<const SettingRow> SettingRows() {
  return kRows;
}

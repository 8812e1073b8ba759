/*
 * Holds the table that describes each setting: its place in the settings file, its field in
 * DownloadSettings, its default, kind, option and uses. The constructor of DownloadSettings,
 * loading and saving all loop over these rows. A row's field type has to fit its kind, because
 * Store and Stored fetch the member pointer with std::get, which throws std::bad_variant_access on
 * a mismatch. Section and key name a row only together, as "File" stands under both "pelwick" and
 * "Log". Defaults are stored text and pass through the same conversion as text from the file, so
 * the mask's "0" becomes the number 0.
 */
#include "config/settings_table.h"

namespace {

using S = DownloadSettings;

// A new setting is one row here (and the page that shows it).
const SettingRow kRows[] = {
    {"pelwick", "PropertyPage", &S::PropertyPage, "0", SettingKind::kNumber, nullptr, false,
     kSavedBySheet | kReadBySheet, "PAGE", "the configuration sheet's page shown first"},
    {"Coms", "Port", &S::Port, "COM1", SettingKind::kText, "cp=", false,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "PORT",
     "the serial port: COM1 (/dev/ttyS0), ttyUSB0, or a device path"},
    {"Coms", "Baud", &S::Baud, "9600", SettingKind::kText, "cb=", false,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "BAUD", "the baud rate, e.g. 115200"},
    {"Flash", "MassErase", &S::MassErase, "No", SettingKind::kYesNo, "fe=", true,
     kLoadedForJobs | kSavedBySheet, "", "erase the whole flash instead of programming"},
    {"Flash", "Program", &S::Program, "Yes", SettingKind::kYesNo, "fp=", true,
     kLoadedForJobs | kSavedBySheet, "", "erase the pages the file touches and program the file"},
    {"Flash", "Verify", &S::Verify, "No", SettingKind::kYesNo, "fv=", true,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "", "verify the programmed pages"},
    {"Flash", "Protect", &S::Protect, "No", SettingKind::kYesNo, "fh=", true,
     kLoadedForJobs | kSavedBySheet, "", "request flash protection (reported as not supported)"},
    {"Flash", "Pack", &S::Pack, "No", SettingKind::kYesNo, nullptr, false,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "",
     "adjacent records go in writes of up to 250 bytes"},
    {"Flash", "OnlyChanged", &S::OnlyChanged, "No", SettingKind::kYesNo, nullptr, false,
     kLoadedForJobs | kSavedBySheet, "",
     "check pages first; erase and write only those that differ"},
    {"Flash", "Watch", &S::Watch, "No", SettingKind::kYesNo, nullptr, false,
     kLoadedForJobs | kSavedBySheet, "", "the window starts a job when the file is rebuilt"},
    {"Run", "Autorun", &S::Autorun, "No", SettingKind::kYesNo, "rr=", true,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "",
     "start the program when the job is done"},
    {"Run", "Address", &S::Address, "0", SettingKind::kNumber, "rf=", true,
     kLoadedForJobs | kSavedBySheet | kReadBySheet | kSavedByFlagForm, "ADDR",
     "run address (1 resets the board)"},
    // Key0 is the key the Protection page and the mask use.
    {"Flash", "Key0", &S::Key0, "A7F", SettingKind::kText, "fk=", true,
     kLoadedForJobs | kSavedBySheet, "KEY", "protection key"},
    {"Flash", "Mask", &S::Mask, "0", SettingKind::kMask, "fm=", true,
     kLoadedForJobs | kSavedBySheet, "MASK", "protection mask, 0x and 16 hexadecimal digits"},
    {"pelwick", "Part", &S::Part, "TOLM3107", SettingKind::kText, "ap=", false,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "PART",
     "the part the board must report, e.g. TOLM3107"},
    {"pelwick", "File", &S::File, "sample.hex", SettingKind::kFile, "af=", false,
     kLoadedForJobs | kSavedByFileChoice | kSavedByFlagForm, "FILE",
     "the program file: Intel HEX, S-record, ELF, or a raw binary placed at LoadAddress "
     "(\"af=\\\"a b.hex\\\"\" for blanks)"},
    {"pelwick", "LoadAddress", &S::LoadAddress, "", SettingKind::kText, nullptr, false,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "ADDR",
     "where a raw binary file goes (decimal or 0x hexadecimal)"},
    {"pelwick", "RecentFiles", &S::RecentFiles, "", SettingKind::kText, nullptr, false,
     kLoadedForJobs | kSavedByFileChoice, "",
     "the files last chosen in the window, newest first, separated by |"},
    {"Flash", "Retries", &S::Retries, "0", SettingKind::kRetries, nullptr, false,
     kLoadedForJobs | kSavedByFlagForm, "N", "resends of a packet left unanswered"},
    {"Log", "File", &S::LogFile, "", SettingKind::kText, nullptr, false,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "FILE",
     "the job log: one JSON line per job is appended (empty: no log)"},
    {"Log", "SerialAddress", &S::SerialAddress, "", SettingKind::kText, nullptr, false,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "ADDR",
     "where each board's serial number goes (decimal or 0x hexadecimal; empty: none)"},
    {"Log", "SerialCounter", &S::SerialCounter, "", SettingKind::kText, nullptr, false,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "FILE",
     "the file that holds the next serial number"},
    {"Log", "SerialFormat", &S::SerialFormat, "u32le", SettingKind::kText, nullptr, false,
     kLoadedForJobs | kSavedBySheet | kSavedByFlagForm, "FORMAT",
     "how the serial number is written: u32le, u32be or ascii:N"},
};

}  // namespace

// The span views a static table, so nothing is copied and the row pointers that SaveSettings
// returns stay valid while the program runs. StoredSetting and the search for an override stop at
// the first match, so a second row with the same field, or the same section and key, would be
// passed over there. The use bits choose rows independently of each other: Retries has no
// kSavedBySheet, so a save with that bit leaves it alone, and PropertyPage has no kLoadedForJobs,
// so LoadSettings does not read it while ReloadSettings with kReadBySheet does.
std::span<const SettingRow> SettingRows() {
  return kRows;
}

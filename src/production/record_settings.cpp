/*
 * Turns the text settings of a job into a RecordRequest, or into a problem that the caller must
 * check before using the request. The command and log path are filled in first, so a log without
 * serial numbers needs nothing more. The serial fields are set together at the end, once address
 * and format have both parsed.
 */
#include "production/record_settings.h"

#include "config/job_choices.h"
#include "config/settings_file.h"
#include "engine/exit_statuses.h"

namespace {

constexpr const char* kAddressName = "[Log] SerialAddress";

RecordOutcome Unusable(std::string text) {
  return {kExitUsage, std::move(text)};
}

}  // namespace

RecordSettings RecordSettingsFrom(const DownloadSettings& settings) {
  RecordSettings records;
  RecordRequest& request = records.request;
  request.command = IsYes(settings.MassErase) ? "erase" : "write";
  request.serialAddressName = kAddressName;
  if (!settings.LogFile.empty()) request.logPath = settings.LogFile;
  // True when just one of the two is empty, so past this check testing SerialAddress alone tells
  // whether serial numbers are wanted.
  if (settings.SerialAddress.empty() != settings.SerialCounter.empty()) {
    records.problem = Unusable(std::string(kAddressName) +
                               " and [Log] SerialCounter go together: set both, or "
                               "neither for no serial numbers");
    return records;
  }
  // Without serial numbers SerialFormat is not looked at, so a bad value there raises no problem.
  if (settings.SerialAddress.empty()) return records;
  const std::optional<std::uint32_t> address = ParseLoadAddress(settings.SerialAddress);
  if (!address) {
    records.problem = Unusable(std::string(kAddressName) + " \"" + settings.SerialAddress +
                               "\": not an address (decimal or 0x hexadecimal)");
    return records;
  }
  const std::optional<SerialFormat> format =
      ParseSerialFormat(settings.SerialFormat.empty() ? "u32le" : settings.SerialFormat);
  if (!format) {
    records.problem = Unusable("[Log] SerialFormat \"" + settings.SerialFormat +
                               "\": not u32le, u32be or ascii:N (N from 1 to 19)");
    return records;
  }
  request.serialAddress = address;
  request.counterPath = settings.SerialCounter;
  request.serialFormat = *format;
  return records;
}

#pragma once

#include <string>

#include "config/download_settings.h"
#include "engine/job_record_hook.h"
#include "production/job_records.h"

// The records the settings ask for ([Log] File, SerialAddress,
// SerialCounter and SerialFormat) for the job they describe, a write or a
// mass erase.
struct RecordSettings {
  RecordRequest request;
  RecordOutcome problem;  // not Ok: a setting that can not be used (kExitUsage)
};
RecordSettings RecordSettingsFrom(const DownloadSettings& settings);

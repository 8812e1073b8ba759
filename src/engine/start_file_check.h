#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/job_choices.h"
#include "engine/job_hex_file.h"
#include "engine/loader_window.h"

// What `part` holds below its boot loader, from the part database at
// `partDbPath`; the whole flash window when the database has no entry for
// it (the job checks again against the entry of the part the board names).
std::uint32_t PartBytes(const std::string& partDbPath, const std::string& part);

// The job's file as a front end reads it at Start, before any port is
// opened: a file that can't be used costs no board reset.
struct StartFileCheck {
  // What the jobs of the session work from (SerialThread::SetReadFile);
  // null for a mass erase, which writes nothing of a file.
  std::shared_ptr<const JobHexFile> file;
  std::optional<HexFileProblem> problem;  // why the job may not start

  bool Ok() const { return !problem; }
};

// Reads and checks the file of `choices` against what the job's part holds
// and tells `window` what every front end tells of a usable file: skipped
// lines on standard error, a file without its end record as a warning. A
// refused file is the front end's to tell (HexFileProblem::Message names
// the file and the reason) and to end the run for. `alreadyRead`, when
// given, is the front end's own reading of the file (a watched file's whole
// new version), taken instead of reading it again.
StartFileCheck CheckFileAtStart(const JobChoices& choices, LoaderWindow& window,
                                JobHexFileReading* alreadyRead = nullptr);

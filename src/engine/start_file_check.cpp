/*
 * Turns a job's choices into either a shared read-only file or the problem that refuses it, with
 * the part database supplying the size limit for the read.
 */
#include "engine/start_file_check.h"

#include "config/part_database.h"
#include "engine/flash_pages.h"

std::uint32_t PartBytes(const std::string& partDbPath, const std::string& part) {
  std::uint32_t kStart = 0;
  if (!PartDatabase(partDbPath).ReadPartNumber(part, "KStart", "", kStart)) {
    return kFlashWindowSize;
  }
  return KernelWindowOffset(kStart);
}

StartFileCheck CheckFileAtStart(const JobChoices& choices, LoaderWindow& window,
                                JobHexFileReading* alreadyRead) {
  StartFileCheck check;
  // Neither file nor problem is set here, so Ok() is true with a null `file`.
  if (choices.massErase) return check;
  JobHexFileReading reading =
      alreadyRead ? std::move(*alreadyRead)
                  : ReadJobHexFile(choices.file, PartBytes(choices.partDbPath, choices.part),
                                   choices.loadAddress, choices.rawBinaryHint);
  // Told before the reading is judged, so a refused file's warnings are reported too.
  for (const std::string& warning : reading.warnings) window.ReportUnattended(warning);
  if (!reading.Ok()) {
    check.problem = std::move(reading.problem);
    return check;
  }
  // A file that may be cut short is flashed as it is, but not in silence.
  if (!reading.missingEnd.empty()) window.Warn(reading.missingEnd);
  check.file = std::make_shared<const JobHexFile>(std::move(reading.file));
  return check;
}

#include "cli/board_records.h"

#include <filesystem>

#include "config/part_database.h"
#include "config/program_version.h"
#include "config/regular_file.h"
#include "engine/job_messages.h"
#include "engine/step_outcome.h"
#include "image/image_content.h"
#include "production/host_name.h"
#include "production/job_log.h"
#include "production/line_append.h"
#include "production/serial_counter.h"
#include "production/sha256.h"

namespace {

std::string Canonical(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace

BoardRecords::BoardRecords(const FlagRequest& request, std::string part, std::string partDbPath)
    : command_(request.command),
      part_(std::move(part)),
      partDbPath_(std::move(partDbPath)),
      logPath_(request.logPath),
      serialAddress_(request.serialAddress),
      counterPath_(request.serialCounter),
      serialStart_(request.serialStart),
      serialFormat_(
          ParseSerialFormat(request.serialFormat.value_or("u32le")).value_or(SerialFormat{})) {}

void BoardRecords::ReadFileBefore(const std::string& path) {
  if (!Wanted()) return;
  filePath_ = path;
  if (ReadRegularFile(path, fileContent_) != ReadOutcome::kRead) fileContent_.clear();
}

std::optional<BoardRecords::Refusal> BoardRecords::ReadFileAfter(const std::string& path) {
  if (!Wanted()) return std::nullopt;
  std::string after;
  if (ReadRegularFile(path, after) != ReadOutcome::kRead || after != fileContent_) {
    return Refusal{kEndFileOpen, "HEX file " + path +
                                     " changed while it was read (still being built?): run again "
                                     "once it is whole"};
  }
  fileSha256_ = Sha256Hex(fileContent_);
  return std::nullopt;
}

std::optional<BoardRecords::Refusal> BoardRecords::Check(const JobHexFile* file) {
  if (file) fileFormat_ = ImageFormatName(file->format);
  if (!Wanted()) return std::nullopt;
  host_ = HostName();
  ports_ = ListSerialPorts();
  if (auto refusal = CheckSerial(file)) return refusal;
  // Last: the check creates a log that does not exist yet.
  if (logPath_) {
    if (const std::string why = CheckLineAppend(*logPath_); !why.empty()) {
      return Refusal{kEndFileOpen, "the job log \"" + *logPath_ + "\" can not be written: " + why};
    }
  }
  return std::nullopt;
}

std::optional<BoardRecords::Refusal> BoardRecords::CheckSerial(const JobHexFile* file) {
  if (!serialAddress_ || !file) return std::nullopt;
  const CounterOutcome next = PeekSerialCounter(*counterPath_, serialStart_);
  if (!next.Ok()) return Refusal{kEndFileOpen, next.error};
  if (next.number > serialFormat_.Largest()) {
    return Refusal{kEndFileOpen, "serial number counter \"" + *counterPath_ + "\" is at " +
                                     std::to_string(next.number) +
                                     ", past the largest number the serial format holds (" +
                                     std::to_string(serialFormat_.Largest()) + ")"};
  }
  const PartDatabase database(partDbPath_);
  PartFlash flash;
  if (!database.ReadPartNumber(part_, "ROMStart", "", flash.romStart) ||
      !database.ReadPartNumber(part_, "ROMEnd", "", flash.romEnd) ||
      !database.ReadPartNumber(part_, "KStart", "", flash.kStart)) {
    return Refusal{kExitUsage, "--serial: the part database gives no flash range for " + part_};
  }
  const SerialPlace place = PlaceSerial(*serialAddress_, serialFormat_.width, flash, *file);
  if (place.fault != SerialPlace::Fault::kNone) {
    return Refusal{place.fault == SerialPlace::Fault::kOnFileBytes ? kExitUsage : kEndAddressRange,
                   "--serial " + AddressText(*serialAddress_) + ": the serial number's " +
                       std::to_string(serialFormat_.width) + " bytes there " + place.reason};
  }
  serialOffset_ = place.offset;
  file_ = std::make_shared<const JobHexFile>(*file);
  return std::nullopt;
}

int BoardRecords::BeforeBoard(BoardJobPlan& plan, ScriptWindow& window, Board& board) {
  board.devicePath = plan.choices.port;
  board.start = std::chrono::steady_clock::now();
  if (!serialAddress_ || !file_) return kEndOk;
  CounterOutcome taken;
  {
    const std::lock_guard lock(mutex_);
    taken = TakeSerialNumber(*counterPath_, serialStart_, serialFormat_.Largest());
  }
  if (!taken.Ok()) {
    window.Error(taken.error);
    return kEndFileOpen;
  }
  board.serial = taken.number;
  plan.file = std::make_shared<const JobHexFile>(
      WithSerial(*file_, serialOffset_, serialFormat_.Bytes(taken.number)));
  window.Say("serial number " + std::to_string(taken.number) + " at " + AddressText(serialOffset_),
             window.Event("serial")
                 .Number("serial", static_cast<std::int64_t>(taken.number))
                 .Number("address", serialOffset_));
  return kEndOk;
}

const SerialPortInfo* BoardRecords::PortOf(const std::string& devicePath) const {
  const std::string wanted = Canonical(devicePath);
  for (const SerialPortInfo& port : ports_) {
    if (Canonical(port.devicePath) == wanted) return &port;
  }
  return nullptr;
}

int BoardRecords::AfterBoard(int status, ScriptWindow& window, const Board& board) {
  if (!logPath_) return status;
  const JobSummary summary = window.Summary();
  JobLogEntry entry;
  entry.time = std::chrono::system_clock::now();
  entry.host = host_;
  entry.version = kProgramVersion;
  entry.command = std::string(CommandRowOf(command_).name);
  entry.port = board.devicePath;
  if (const SerialPortInfo* port = PortOf(board.devicePath)) {
    entry.portById = port->ByIdPath();
    entry.portSerial = port->serialNumber;
  }
  entry.boardId = summary.boardId;
  entry.part = part_;
  if (command_ == Command::Write) {
    entry.filePath = filePath_;
    entry.fileFormat = fileFormat_;
    entry.fileBytes = fileContent_.size();
    entry.fileSha256 = fileSha256_;
  }
  entry.pagesChecked = summary.pagesChecked;
  entry.pagesUnchanged = summary.pagesUnchanged;
  entry.pagesErased = summary.pagesErased;
  entry.pagesWritten = summary.pagesWritten;
  entry.pagesVerified = summary.pagesVerified;
  entry.resent = summary.resent;
  entry.serial = board.serial;
  entry.status = status;
  entry.meaning = ExitStatusMeaning(status);
  entry.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - board.start).count();
  std::string why;
  {
    const std::lock_guard lock(mutex_);
    why = AppendWholeLine(*logPath_, JobLogLine(entry));
  }
  if (why.empty()) return status;
  window.Error("the job log \"" + *logPath_ + "\" can not be written: " + why);
  return status == kEndOk ? kEndFileOpen : status;
}

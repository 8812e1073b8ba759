/*
 * Keeps the serial numbers and log lines of one run. ReadFileBefore, ReadFileAfter and Check come
 * first and fill the shared state: the file's bytes and hash, the host, the ports and the serial
 * number's place. BeforeBoard and AfterBoard then only read that state, so several threads can use
 * it, and they hold the mutex just for the counter file and the log. What belongs to a single
 * board travels in its Board from one call to the other.
 */
#include "production/job_records.h"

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

// Resolves links, so that two names of one device compare equal. A path that can not be resolved
// stands for itself.
std::string Canonical(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

std::string LogUnwritable(const std::string& path, const std::string& why) {
  return "the job log \"" + path + "\" can not be written: " + why;
}

}  // namespace

JobRecords::JobRecords(RecordRequest request, std::string part, std::string partDbPath)
    : request_(std::move(request)), part_(std::move(part)), partDbPath_(std::move(partDbPath)) {}

void JobRecords::ReadFileBefore(const std::string& path) {
  if (!Wanted()) return;
  filePath_ = path;
  // A failed read leaves no bytes, so ReadFileAfter then refuses a file that turns out to have
  // content.
  if (ReadRegularFile(path, fileContent_) != ReadOutcome::kRead) fileContent_.clear();
}

RecordOutcome JobRecords::ReadFileAfter(const std::string& path) {
  if (!Wanted()) return {};
  std::string after;
  // Compares the bytes and not the file's time, so a rebuild that gives the same content passes.
  if (ReadRegularFile(path, after) != ReadOutcome::kRead || after != fileContent_) {
    return {kEndFileOpen, "HEX file " + path +
                              " changed while it was read (still being built?): run again once "
                              "it is whole"};
  }
  fileSha256_ = Sha256Hex(fileContent_);
  return {};
}

RecordOutcome JobRecords::Check(const JobHexFile* file) {
  if (file) fileFormat_ = ImageFormatName(file->format);
  if (!Wanted()) return {};
  host_ = HostName();
  // Listed once for the run: AfterBoard can still name an adapter that was unplugged in the
  // meantime.
  ports_ = ListSerialPorts();
  if (RecordOutcome refusal = CheckSerial(file); !refusal.Ok()) return refusal;
  // Last: the check creates a log that does not exist yet.
  if (request_.logPath) {
    if (const std::string why = CheckLineAppend(*request_.logPath); !why.empty()) {
      return {kEndFileOpen, LogUnwritable(*request_.logPath, why)};
    }
  }
  return {};
}

// Finds before the first board what would stop each of them: a counter that can not be read or has
// run out, a part without a flash range, a place the number does not fit. It only looks at the
// next number; BeforeBoard takes it.
RecordOutcome JobRecords::CheckSerial(const JobHexFile* file) {
  if (!request_.serialAddress || !file) return {};
  const SerialFormat& format = request_.serialFormat;
  const CounterOutcome next = PeekSerialCounter(*request_.counterPath, request_.serialStart);
  if (!next.Ok()) return {kEndFileOpen, next.error};
  // The largest number itself may still be given: with a largest of 65535, a counter at 65535
  // passes and one at 65536 is refused.
  if (next.number > format.Largest()) {
    return {kEndFileOpen, "serial number counter \"" + *request_.counterPath + "\" is at " +
                              std::to_string(next.number) +
                              ", past the largest number the serial format holds (" +
                              std::to_string(format.Largest()) + ")"};
  }
  const PartDatabase database(partDbPath_);
  PartFlash flash;
  if (!database.ReadPartNumber(part_, "ROMStart", "", flash.romStart) ||
      !database.ReadPartNumber(part_, "ROMEnd", "", flash.romEnd) ||
      !database.ReadPartNumber(part_, "KStart", "", flash.kStart)) {
    return {kExitUsage,
            request_.serialAddressName + ": the part database gives no flash range for " + part_};
  }
  const SerialPlace place = PlaceSerial(*request_.serialAddress, format.width, flash, *file);
  if (place.fault != SerialPlace::Fault::kNone) {
    return {place.fault == SerialPlace::Fault::kOnFileBytes ? kExitUsage : kEndAddressRange,
            request_.serialAddressName + " " + AddressText(*request_.serialAddress) +
                ": the serial number's " + std::to_string(format.width) + " bytes there " +
                place.reason};
  }
  serialOffset_ = place.offset;
  // A copy of its own, so the caller's file need not outlive this call, and const, so the board
  // threads can read it without the lock. It is set only after every check above has passed; while
  // it is null, BeforeBoard takes no number.
  file_ = std::make_shared<const JobHexFile>(*file);
  return {};
}

RecordOutcome JobRecords::BeforeBoard(const std::string& devicePath, Board& board,
                                      std::shared_ptr<const JobHexFile>& file) {
  // Both are set ahead of the early return, because AfterBoard logs the port and the seconds of
  // jobs without a serial number too.
  board.devicePath = devicePath;
  board.start = std::chrono::steady_clock::now();
  if (!request_.serialAddress || !file_) return {};
  CounterOutcome taken;
  {
    // The lock covers the counter alone. Building the image below needs only file_, which no
    // longer changes, and this board's number, so other boards need not wait for it.
    const std::lock_guard lock(mutex_);
    taken = TakeSerialNumber(*request_.counterPath, request_.serialStart,
                             request_.serialFormat.Largest());
  }
  if (!taken.Ok()) return {kEndFileOpen, taken.error};
  board.serial = taken.number;
  // Each board gets a new image and file_ stays as it was: the bytes of number 5000 must not show
  // up in the image of the board that took 5001. Without a serial number `file` is left as the
  // caller passed it.
  file = std::make_shared<const JobHexFile>(
      WithSerial(*file_, serialOffset_, request_.serialFormat.Bytes(taken.number)));
  return {};
}

std::string JobRecords::SerialText(const Board& board) const {
  if (!board.serial) return "";
  return "serial number " + std::to_string(*board.serial) + " at " + AddressText(serialOffset_);
}

// The pointer leads into ports_ and holds until Check fills that list again. Null means the path
// is not among the listed ports, and the log line then goes without the adapter's fields.
const SerialPortInfo* JobRecords::PortOf(const std::string& devicePath) const {
  const std::string wanted = Canonical(devicePath);
  for (const SerialPortInfo& port : ports_) {
    if (Canonical(port.devicePath) == wanted) return &port;
  }
  return nullptr;
}

RecordOutcome JobRecords::AfterBoard(int status, const JobCounts& counts, const Board& board) {
  if (!request_.logPath) return {status, ""};
  JobLogEntry entry;
  entry.time = std::chrono::system_clock::now();
  entry.host = host_;
  entry.version = kProgramVersion;
  entry.command = request_.command;
  entry.port = board.devicePath;
  if (const SerialPortInfo* port = PortOf(board.devicePath)) {
    entry.portById = port->ByIdPath();
    entry.portSerial = port->serialNumber;
  }
  entry.boardId = counts.boardId;
  entry.part = part_;
  // For any other command the file fields stay empty, and JobLogLine leaves them out.
  if (request_.command == "write") {
    entry.filePath = filePath_;
    entry.fileFormat = fileFormat_;
    entry.fileBytes = fileContent_.size();
    entry.fileSha256 = fileSha256_;
  }
  entry.pagesChecked = counts.pagesChecked;
  entry.pagesUnchanged = counts.pagesUnchanged;
  entry.pagesErased = counts.pagesErased;
  entry.pagesWritten = counts.pagesWritten;
  entry.pagesVerified = counts.pagesVerified;
  entry.resent = counts.resent;
  // Logged for a failed job as well: the counter has already moved on, so the line accounts for
  // the number.
  entry.serial = board.serial;
  entry.status = status;
  entry.meaning = ExitStatusMeaning(status);
  // Measured on the steady clock, since the system clock used for entry.time may be set while the
  // job runs.
  entry.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - board.start).count();
  std::string why;
  {
    const std::lock_guard lock(mutex_);
    why = AppendWholeLine(*request_.logPath, JobLogLine(entry));
  }
  if (why.empty()) return {status, ""};
  // A board's own failure outranks the log's, so its status stays and only the message tells of
  // the missing line.
  return {status == kEndOk ? kEndFileOpen : status, LogUnwritable(*request_.logPath, why)};
}

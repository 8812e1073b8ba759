#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/exit_statuses.h"
#include "engine/job_hex_file.h"
#include "engine/job_record_hook.h"
#include "engine/job_tally.h"
#include "production/serial_number.h"
#include "serial/serial_devices.h"

// The production records a job is asked to keep, whichever form asks.
struct RecordRequest {
  std::string command = "write";  // as the log names the job
  std::optional<std::string> logPath;
  std::optional<std::uint32_t> serialAddress;
  // How messages name the address's setting: "--serial", "[Log] SerialAddress".
  std::string serialAddressName = "--serial";
  std::optional<std::string> counterPath;  // given with serialAddress
  SerialFormat serialFormat;
  // Stands for a counter that does not exist yet, and raises one below it.
  std::optional<std::uint64_t> serialStart;

  bool Wanted() const { return logPath || serialAddress; }
};

// The production records of a job on one board or several: a serial number
// from the counter file placed in each board's image, and a line in the job
// log for each board. Everything that could keep them from being kept is
// checked before any board is touched. Boards of one run may take their
// numbers and append their lines from several threads.
class JobRecords {
 public:
  JobRecords(RecordRequest request, std::string part, std::string partDbPath);

  // Whether any record is asked for.
  bool Wanted() const { return request_.Wanted(); }

  // Around the reading of the job's file: the log names the file by the
  // bytes read before, which must be those read after (a file rebuilt
  // meanwhile is refused).
  void ReadFileBefore(const std::string& path);
  RecordOutcome ReadFileAfter(const std::string& path);

  // Before any board: the log can be written, the counter read, and the
  // serial number has a place in the part beside the file's data. `file`
  // is null for a job that writes none.
  RecordOutcome Check(const JobHexFile* file);

  // One board's records between its two calls.
  struct Board {
    std::string devicePath;
    std::optional<std::uint64_t> serial;
    std::chrono::steady_clock::time_point start;
  };
  // Before the job on the board at `devicePath`: takes its number, advanced
  // on the disk, and gives `file` the board's own image. Not Ok: the board
  // must not be touched, and the outcome ends its job.
  RecordOutcome BeforeBoard(const std::string& devicePath, Board& board,
                            std::shared_ptr<const JobHexFile>& file);
  // "serial number 5000 at 0x1F000" for a board that took one.
  std::string SerialText(const Board& board) const;
  std::uint32_t SerialOffset() const { return serialOffset_; }
  // After it ended with `status`: its line in the log. The board's status,
  // or kEndFileOpen for a job that went well but could not be logged; the
  // message says why the line is missing.
  RecordOutcome AfterBoard(int status, const JobCounts& counts, const Board& board);

 private:
  RecordOutcome CheckSerial(const JobHexFile* file);
  const SerialPortInfo* PortOf(const std::string& devicePath) const;

  const RecordRequest request_;
  const std::string part_;
  const std::string partDbPath_;

  std::shared_ptr<const JobHexFile> file_;
  std::uint32_t serialOffset_ = 0;
  std::string filePath_;
  std::string fileContent_;  // as read before the job's reading of it
  std::string fileSha256_;
  std::string fileFormat_;  // as the opening line names it
  std::string host_;
  std::vector<SerialPortInfo> ports_;
  // The boards of one run take their numbers and append their lines one by
  // one; other programs wait on the files' locks.
  std::mutex mutex_;
};

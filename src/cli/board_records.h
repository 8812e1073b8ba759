#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_job.h"
#include "cli/flag_table.h"
#include "cli/script_window.h"
#include "production/serial_number.h"
#include "serial/serial_devices.h"

// The production records of a flag-form job: a serial number from the
// counter file placed in each board's image, and a line in the job log for
// each board. Everything that could keep them from being kept is checked
// before any board is touched.
class BoardRecords {
 public:
  // What refuses the job before anything is touched: its exit status and
  // the message.
  struct Refusal {
    int status = 0;
    std::string text;
  };

  BoardRecords(const FlagRequest& request, std::string part, std::string partDbPath);

  // Whether the request asks for any record.
  bool Wanted() const { return logPath_ || serialAddress_; }

  // Around the reading of the job's file: the log names the file by the
  // bytes read before, which must be those read after (a file rebuilt
  // meanwhile is refused).
  void ReadFileBefore(const std::string& path);
  std::optional<Refusal> ReadFileAfter(const std::string& path);

  // Before any board: the log can be written, the counter read, and the
  // serial number has a place in the part beside the file's data.
  std::optional<Refusal> Check(const JobHexFile* file);

  // One board's records between its two calls.
  struct Board {
    std::string devicePath;
    std::optional<std::uint64_t> serial;
    std::chrono::steady_clock::time_point start;
  };
  // Before a board's job: takes its number, advanced on the disk, and gives
  // the plan the board's own image. Not kEndOk: the board must not be
  // touched, and that code ends its job.
  int BeforeBoard(BoardJobPlan& plan, ScriptWindow& window, Board& board);
  // After it: its line in the log. The board's end code, or kEndFileOpen for
  // a job that went well but could not be logged.
  int AfterBoard(int status, ScriptWindow& window, const Board& board);

 private:
  std::optional<Refusal> CheckSerial(const JobHexFile* file);
  const SerialPortInfo* PortOf(const std::string& devicePath) const;

  const Command command_;
  const std::string part_;
  const std::string partDbPath_;
  const std::optional<std::string> logPath_;
  const std::optional<std::uint32_t> serialAddress_;
  const std::optional<std::string> counterPath_;
  const std::optional<std::uint64_t> serialStart_;
  SerialFormat serialFormat_;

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

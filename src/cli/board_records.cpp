/*
 * Builds one record request from the flags, then brackets each board's job with the records' steps
 * before and after it, telling the outcome through that board's window. The same Board must go to
 * both calls: the first may put a serial number in it.
 */
#include "cli/board_records.h"

#include "engine/step_outcome.h"

namespace {

RecordRequest RequestOf(const FlagRequest& flags) {
  RecordRequest request;
  request.command = std::string(CommandRowOf(flags.command).name);
  request.logPath = flags.logPath;
  request.serialAddress = flags.serialAddress;
  request.counterPath = flags.serialCounter;
  request.serialStart = flags.serialStart;
  // The parser has checked the format.
  request.serialFormat =
      ParseSerialFormat(flags.serialFormat.value_or("u32le")).value_or(SerialFormat{});
  return request;
}

}  // namespace

BoardRecords::BoardRecords(const FlagRequest& request, std::string part, std::string partDbPath)
    : records_(RequestOf(request), std::move(part), std::move(partDbPath)) {}

int BoardRecords::BeforeBoard(BoardJobPlan& plan, ScriptWindow& window, Board& board) {
  const RecordOutcome taken = records_.BeforeBoard(plan.choices.port, board, plan.file);
  // A refusal returns before the serial event, so the window gets the error alone.
  if (!taken.Ok()) {
    window.Error(taken.message);
    return taken.status;
  }
  if (board.serial) {
    window.Say(records_.SerialText(board),
               window.Event("serial")
                   .Number("serial", static_cast<std::int64_t>(*board.serial))
                   .Number("address", records_.SerialOffset()));
  }
  return kEndOk;
}

int BoardRecords::AfterBoard(int status, ScriptWindow& window, const Board& board) {
  const RecordOutcome kept = records_.AfterBoard(status, window.Counts(), board);
  // The message only decides whether an error line is shown; the status is returned either way.
  if (!kept.message.empty()) window.Error(kept.message);
  return kept.status;
}

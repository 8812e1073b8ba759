#pragma once

#include <optional>
#include <string>
#include <vector>

#include "e2e/hex_file.h"
#include "support/board.h"
#include "support/files.h"
#include "support/program.h"
#include "support/temp_dir.h"

// Runs pelwick-cli against `board` with the settings file <board dir>/run.ini:
// af=<hex> aa=y cp=<board> cb=115200, then `options`. CliArguments gives the
// command line alone, for a test that starts the program itself.
std::vector<std::string> CliArguments(const Board& board, const std::string& hexPath,
                                      const std::vector<std::string>& options);
Program::Result RunCli(const Board& board, const std::string& hexPath,
                       const std::vector<std::string>& options,
                       const std::vector<std::string>& env = {});

// The rate option for a job whose subject is not the answers' timing: the
// board answers at once whatever the rate, and at 9600 baud each answer is
// waited for 210 ms instead of 42 to 61 ms at 115200. A loaded machine can
// stall every program on it for 100 ms at a time, and at 115200 a stall
// while a packet is out can make its answer look lost.
inline const std::string kUnhurriedRate = "cb=9600";

// Writes the records as <board dir>/<name> and gives its path.
std::string WriteHex(const Board& board, const std::string& name,
                     const std::vector<HexRec>& records, bool endRecord = true);

// The packets a whole job must send for `records`, in order.
struct JobShape {
  bool program = true;
  bool verify = false;
  bool halfwords = false;
  std::optional<std::uint32_t> run;  // the Run packet's address

  JobShape& WithoutProgram() {
    program = false;
    return *this;
  }
  JobShape& WithVerify() {
    verify = true;
    return *this;
  }
  JobShape& WithHalfwords() {
    halfwords = true;
    return *this;
  }
  JobShape& WithRun(std::uint32_t address) {
    run = address;
    return *this;
  }
};
std::vector<LoggedPacket> ExpectedPackets(const std::vector<HexRec>& records,
                                          const JobShape& shape);

// Compares command, address, data (when the expected packet names it) and
// answer; gives a description of the first difference, or "".
std::string ComparePackets(const std::vector<LoggedPacket>& actual,
                           const std::vector<LoggedPacket>& expected);

// Whether `lines` appear in `out` as whole lines, in this order.
bool HasLinesInOrder(const std::string& out, const std::vector<std::string>& lines);

// The command letters and answers of the board's log, "W06 W--" ("--" for
// an answer lost).
std::string PacketSummary(const std::vector<LoggedPacket>& log);

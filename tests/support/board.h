#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/devsim.h"
#include "support/temp_dir.h"

// One packet line of the board's log.
struct LoggedPacket {
  char command = 0;
  std::uint32_t address = 0;
  std::string data;        // upper-case hex pairs, "-" when none
  std::string answer;      // "06", "15", or "--" when silent
  std::int64_t inUs = 0;   // the packet's first byte, from the board's start
  std::int64_t outUs = 0;  // its answer sent, 0 when silent

  std::size_t DataBytes() const { return data == "-" ? 0 : data.size() / 2; }
};

// The simulated board in a temporary folder of its own: its terminal
// reached through the link <folder>/tty, its packet log and its flash dump
// beside it. Stops on destruction.
class Board {
 public:
  explicit Board(const std::vector<std::string>& options = {});
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  bool Started() const { return process_.Started(); }
  const std::string& Dir() const { return dir_.Path(); }
  std::string Link() const { return dir_.File("tty"); }
  std::string LogPath() const { return dir_.File("packets.log"); }
  std::string DumpPath() const { return dir_.File("flash.bin"); }

  // The board logs a packet after it has answered and writes its flash some
  // time after the port closes: both are complete once Stop() returned.
  std::vector<LoggedPacket> Log() const;
  std::vector<std::string> LogLines() const;
  // The flash as the board last wrote it (empty when never written).
  std::vector<std::uint8_t> Dump() const;
  void Stop();
  void Kill();
  // Sends `signal` to the board's process (SIGSTOP and SIGCONT pause it).
  void Signal(int signal);

 private:
  TempDir dir_;  // first: the process stops before its folder goes
  Devsim process_;
};

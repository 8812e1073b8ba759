/*
 * Runs the simulator with its link, log and dump in a folder of the board's own, and turns the
 * files it leaves there into packets and bytes. Log() and Dump() read their file anew at each
 * call, so the answer depends on when they are called.
 */
#include "support/board.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>

#include "support/files.h"

// The options are built from dir_, which exists by now because it is declared before process_.
Board::Board(const std::vector<std::string>& options)
    : process_([&] {
        std::vector<std::string> all{"--link", Link(), "--log", LogPath(), "--dump", DumpPath()};
        all.insert(all.end(), options.begin(), options.end());
        return all;
      }()) {}

std::vector<LoggedPacket> Board::Log() const {
  std::vector<LoggedPacket> packets;
  for (const std::string& line : LogLines()) {
    std::istringstream fields(line);
    std::string command;
    std::string address;
    LoggedPacket packet;
    fields >> command >> address >> packet.data >> packet.answer >> packet.inUs >> packet.outUs;
    // A blank line still gives a packet, with '\0' as its command.
    packet.command = command.empty() ? '\0' : command[0];
    packet.address = static_cast<std::uint32_t>(std::strtoul(address.c_str(), nullptr, 16));
    packets.push_back(packet);
  }
  return packets;
}

std::vector<std::string> Board::LogLines() const {
  return ReadLines(LogPath());
}

std::vector<std::uint8_t> Board::Dump() const {
  return ReadFileBytes(DumpPath());
}

void Board::Stop() {
  process_.Stop(SIGTERM);
}

void Board::Signal(int signal) {
  process_.Signal(signal);
}

void Board::Kill() {
  process_.Stop(SIGKILL);
}

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The other side of a pseudo-terminal: the test opens the terminal with
// CSerialPort and plays the device on the master.
class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& TerminalPath() const { return terminal_; }
  int MasterFd() const { return master_; }
  void Write(const std::vector<std::uint8_t>& bytes);
  // Reads until `count` bytes came or `timeout` passed.
  std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds timeout);
  void CloseMaster();

 private:
  int master_ = -1;
  std::string terminal_;
};

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The board's side of a pseudo-terminal. The host opens the terminal
// (the slave) as its serial port; the board reads and writes the master.
// The board keeps no descriptor of the terminal open itself, so it can tell
// when the host has closed it.
class PtyLink {
 public:
  // A raw terminal, or nothing (with errno) when none could be made.
  static std::optional<PtyLink> Create();
  PtyLink(PtyLink&& other) noexcept;
  PtyLink& operator=(PtyLink&&) = delete;
  ~PtyLink();

  const std::string& TerminalPath() const { return terminalPath_; }
  int MasterFd() const { return master_; }

  // True while some process has the terminal open.
  bool HostConnected() const;
  // True when, since the last call, the terminal was closed and opened
  // again, so quickly that HostConnected may never have seen it closed.
  bool TakeReopened();
  // Reads what has arrived (non-blocking): the count, 0 when nothing is
  // there, -1 when the host side is closed and nothing is left.
  ssize_t ReadSome(std::span<std::uint8_t> buffer);
  // Writes all of `bytes`, waiting at most a second for room.
  bool WriteAll(std::span<const std::uint8_t> bytes);

 private:
  PtyLink(int master, int watch, std::string terminalPath)
      : master_(master), watch_(watch), terminalPath_(std::move(terminalPath)) {}

  int master_ = -1;
  int watch_ = -1;  // inotify on the terminal's opens and closes; -1 without

  std::string terminalPath_;
};

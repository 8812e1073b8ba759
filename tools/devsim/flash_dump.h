#pragma once

#include <optional>
#include <string>

#include "board_flash.h"

// The flash dump file. It is kept up to date as packets change flash
// (before their answers leave, so a host that has its answer finds the
// change in the file), and rewritten whole, through a new file and a
// rename, whenever the host closes the port and at exit.
// The flash as a dump file `path` holds it; nothing when the file can't be
// read or is not a whole dump.
std::optional<BoardFlash> ReadFlashDump(const std::string& path);

class FlashDump {
 public:
  // No file when `path` is empty.
  explicit FlashDump(std::string path);
  ~FlashDump();
  FlashDump(const FlashDump&) = delete;
  FlashDump& operator=(const FlashDump&) = delete;

  // Writes the whole flash; false when the file can't be written.
  bool WriteWhole(const BoardFlash& flash);
  // Writes what changed since the last update.
  void Update(BoardFlash& flash);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;  // the file at path_, for the updates in place
};

#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// What the board says, for a fuzz target that links the engine without the
// real serial layer: fuzz/support/scripted_port.cpp defines CSerialPort
// over this script.
//
// A read of the ID string takes one byte n: n == 0 is a read that times
// out, otherwise the next n % 32 bytes (at most what the read asks for) are
// the bytes that came. An answer read takes the next byte. Once the script
// is spent, reads fail as on a line whose device is gone, so every session
// ends.
class BoardScript {
 public:
  static BoardScript& Instance();

  void Load(std::span<const std::uint8_t> bytes);
  // What the program wrote since Load, whole.
  std::vector<std::uint8_t> Written() const;
  bool Exhausted() const;

  // The port's side.
  bool Open();
  bool ReadChunk(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& bytesRead);
  bool ReadAnswer(std::uint8_t& byte);
  void Record(const std::uint8_t* bytes, std::uint32_t count);

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> script_;
  std::size_t next_ = 0;
  std::vector<std::uint8_t> written_;
};

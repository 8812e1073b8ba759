#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "serial/baud_rate.h"
#include "serial/open_failure.h"
#include "serial/stop_request.h"

// Purge flags.
inline constexpr std::uint32_t PURGE_TXABORT = 0x0001;
inline constexpr std::uint32_t PURGE_RXABORT = 0x0002;
inline constexpr std::uint32_t PURGE_TXCLEAR = 0x0004;
inline constexpr std::uint32_t PURGE_RXCLEAR = 0x0008;

// The serial line to the board: raw 8N1 without flow control, DTR on, RTS
// off, used by one program at a time. Reads are bounded by
// n × (2000 / baud + 1) + 2000000 / baud + 1 ms, writes by 10 × n + 5000 ms.
// Every wait also ends as soon as the stop request given to
// SetStopRequest() is set.
class CSerialPort {
 public:
  CSerialPort();
  ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // 1 on success, 0 on failure (the port is then closed). Fails when already
  // open, when the name maps to no terminal, when the port is in use (by a
  // program that locked it, or one that merely holds it open), or when
  // `baud` is not a positive decimal rate the system can set.
  int Open(const std::string& portName, const std::string& baud) {
    return Open(portName, ParseBaudRate(baud).value_or(0), baud);
  }
  // The same at `rate` bits per second, which fails unless it is a standard
  // rate the system can set; `rateAsGiven` is how the user gave it, for the
  // failure's message.
  int Open(const std::string& portName, std::uint32_t rate, std::string_view rateAsGiven);
  // Why the last Open failed; kind None after a successful one.
  const OpenFailure& LastOpenFailure() const { return failure_; }
  // 1 if a port was open and has been closed, else 0.
  int Close();
  int IsOpen() const;
  // Up to n bytes within the read time-out; 0 only when the system read
  // fails. A NUL follows the bytes when bytesRead is not 0, so `buffer`
  // holds n + 1 bytes.
  int Read(std::uint8_t* buffer, const std::uint32_t& n, std::uint32_t& bytesRead);
  void ReadByte(std::uint8_t& byte, std::uint32_t& bytesRead);
  // Like ReadByte, but waits until `deadline` instead of the read time-out;
  // a deadline that has passed takes only a byte that is there already.
  // False when the system read fails.
  bool ReadByteBy(std::uint8_t& byte, std::uint32_t& bytesRead,
                  std::chrono::steady_clock::time_point deadline);
  // Returns once the bytes are on the line (as a Windows port's write does),
  // so an answer's time-out starts after the packet has been sent.
  void Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written);
  void Purge(std::uint32_t flags);

  // The read time-out of an n-byte read at the open port's rate.
  std::chrono::milliseconds ReadTimeout(std::uint32_t n) const {
    return std::chrono::milliseconds(static_cast<std::uint64_t>(n) * readMultiplierMs_ +
                                     readConstantMs_);
  }
  // The time `bytes` bytes take on the line at the open port's rate: 10 bit
  // times each (8N1); zero while the port is closed.
  std::chrono::microseconds WireTime(std::size_t bytes) const {
    return std::chrono::microseconds(baud_ == 0 ? 0 : bytes * 10'000'000 / baud_);
  }

  // Reads, writes and the wait for written bytes to leave end early once
  // `stop` is requested, as at their time-out. `stop` outlives the port's
  // use of it; nullptr waits for time-outs only.
  void SetStopRequest(const StopRequest* stop) { stop_ = stop; }
  bool StopRequested() const { return stop_ != nullptr && stop_->Requested(); }

  // Shown when the system refuses to close the port ("Port Closing Error.").
  void SetMessageHandler(std::function<void(const std::string&)> handler) {
    message_ = std::move(handler);
  }

 private:
  // Reads up to n bytes until `deadline`; false when the system read fails
  // before any byte came.
  bool ReadUntil(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& bytesRead,
                 std::chrono::steady_clock::time_point deadline);

  // Waits until the bytes written have left the line, or `deadline`.
  void WaitUntilSent(std::chrono::steady_clock::time_point deadline) const;

  // Records why Open fails and gives its 0.
  int OpenFailed(OpenFailureKind kind);

  OpenFailure failure_;
  int fd_ = -1;
  // Windows: the named object that marks the port as taken (see Open).
  void* takenMark_ = nullptr;
  int m_bOpen = 0;
  std::uint32_t baud_ = 0;
  std::uint32_t readMultiplierMs_ = 0;
  std::uint32_t readConstantMs_ = 0;
  std::function<void(const std::string&)> message_;
  const StopRequest* stop_ = nullptr;
};

// "COMn" is /dev/ttyS(n-1); a name containing "/" is used as it stands; any
// other name is /dev/NAME.
std::string MapPortName(const std::string& name);

#include "support/scripted_port.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "serial/serial_port.h"

namespace {

constexpr std::uint8_t kChunkSizes = 32;
// A missing answer: the worker gives up after its own answer window, so
// each empty read only has to keep it from spinning.
constexpr auto kEmptyReadPause = std::chrono::milliseconds(1);

}  // namespace

BoardScript& BoardScript::Instance() {
  static BoardScript script;
  return script;
}

void BoardScript::Load(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  script_.assign(bytes.begin(), bytes.end());
  next_ = 0;
  written_.clear();
}

std::vector<std::uint8_t> BoardScript::Written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

bool BoardScript::Exhausted() const {
  std::lock_guard lock(mutex_);
  return next_ >= script_.size();
}

bool BoardScript::Open() {
  return !Exhausted();
}

bool BoardScript::ReadChunk(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& bytesRead) {
  std::lock_guard lock(mutex_);
  bytesRead = 0;
  if (next_ >= script_.size()) return false;
  const std::size_t wanted = std::min<std::size_t>(script_[next_++] % kChunkSizes, n);
  const std::size_t count = std::min(wanted, script_.size() - next_);
  std::copy_n(script_.begin() + static_cast<std::ptrdiff_t>(next_), count, buffer);
  next_ += count;
  bytesRead = static_cast<std::uint32_t>(count);
  return true;
}

bool BoardScript::ReadAnswer(std::uint8_t& byte) {
  {
    std::lock_guard lock(mutex_);
    if (next_ < script_.size()) {
      byte = script_[next_++];
      return true;
    }
  }
  std::this_thread::sleep_for(kEmptyReadPause);
  return false;
}

void BoardScript::Record(const std::uint8_t* bytes, std::uint32_t count) {
  std::lock_guard lock(mutex_);
  written_.insert(written_.end(), bytes, bytes + count);
}

// The port over the script. Only the members the engine calls are defined.

CSerialPort::CSerialPort() = default;
CSerialPort::~CSerialPort() = default;

int CSerialPort::Open(const std::string& /*portName*/, std::uint32_t /*rate*/,
                      std::string_view /*rateAsGiven*/) {
  if (m_bOpen != 0 || !BoardScript::Instance().Open()) return 0;
  m_bOpen = 1;
  return 1;
}

int CSerialPort::Close() {
  const int wasOpen = m_bOpen;
  m_bOpen = 0;
  return wasOpen;
}

int CSerialPort::IsOpen() const {
  return m_bOpen;
}

int CSerialPort::Read(std::uint8_t* buffer, const std::uint32_t& n, std::uint32_t& bytesRead) {
  if (!BoardScript::Instance().ReadChunk(buffer, n, bytesRead)) return 0;
  if (bytesRead != 0) buffer[bytesRead] = 0;
  return 1;
}

void CSerialPort::ReadByte(std::uint8_t& byte, std::uint32_t& bytesRead) {
  bytesRead = BoardScript::Instance().ReadAnswer(byte) ? 1 : 0;
}

// The script has no clock: an answer is there or it is not.
bool CSerialPort::ReadByteBy(std::uint8_t& byte, std::uint32_t& bytesRead,
                             std::chrono::steady_clock::time_point /*deadline*/) {
  ReadByte(byte, bytesRead);
  return true;
}

void CSerialPort::Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) {
  BoardScript::Instance().Record(bytes, count);
  written = count;
}

void CSerialPort::Purge(std::uint32_t /*flags*/) {}

// Every name leads to the script.
std::string MapPortName(const std::string& name) {
  return name;
}

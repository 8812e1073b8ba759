// The members of the serial port that are the same on every system; the
// rest is in serial_port_posix.cpp and serial_port_win32.cpp.
#include "serial/serial_port.h"

using Clock = std::chrono::steady_clock;

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
  Close();
}

int CSerialPort::OpenFailed(OpenFailureKind kind) {
  failure_.kind = kind;
  return 0;
}

int CSerialPort::IsOpen() const {
  return m_bOpen;
}

int CSerialPort::Read(std::uint8_t* buffer, const std::uint32_t& n, std::uint32_t& bytesRead) {
  if (!ReadUntil(buffer, n, bytesRead, Clock::now() + ReadTimeout(n))) return 0;
  if (bytesRead != 0) buffer[bytesRead] = 0;
  return 1;
}

void CSerialPort::ReadByte(std::uint8_t& byte, std::uint32_t& bytesRead) {
  ReadUntil(&byte, 1, bytesRead, Clock::now() + ReadTimeout(1));
}

bool CSerialPort::ReadByteBy(std::uint8_t& byte, std::uint32_t& bytesRead,
                             Clock::time_point deadline) {
  return ReadUntil(&byte, 1, bytesRead, deadline);
}

#include "serial/serial_port.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <system_error>
#include <thread>

#include "platform/wide_text.h"
#include "serial/baud_rate.h"

namespace {

using Clock = std::chrono::steady_clock;

// The driver's queues; reads and writes are bounded by the time-outs, not
// by these.
constexpr DWORD kQueueBytes = 1024;
constexpr DWORD kWriteMultiplierMs = 10;
constexpr DWORD kWriteConstantMs = 5000;

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Some drivers (and wine on a pseudo-terminal) have no modem lines; only a
// real error counts.
bool EscapeOrUnsupported(HANDLE port, DWORD function) {
  if (EscapeCommFunction(port, function)) return true;
  const DWORD error = GetLastError();
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER ||
         error == ERROR_INVALID_FUNCTION;
}

// None when the line runs 8N1 at `baud` without flow control; otherwise
// what went wrong.
OpenFailureKind ConfigureLine(HANDLE port, std::uint32_t baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // Only a communications device has line settings.
  if (!GetCommState(port, &dcb)) return OpenFailureKind::NotSerialDevice;
  dcb.BaudRate = baud;
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = 0;
  dcb.wReserved = 0;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  const bool set = SetCommState(port, &dcb) != 0;
  DCB applied{};
  applied.DCBlength = sizeof applied;
  if (!GetCommState(port, &applied)) return OpenFailureKind::SystemError;
  if (applied.BaudRate != baud) return OpenFailureKind::BaudNotSupported;
  if (!set || applied.ByteSize != 8 || applied.Parity != NOPARITY ||
      applied.StopBits != ONESTOPBIT) {
    return OpenFailureKind::SystemError;
  }
  return OpenFailureKind::None;
}

// The reason for a CreateFile that failed. A port that another program has
// open is refused with "access denied".
OpenFailureKind ReasonForOpenError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return OpenFailureKind::NoSuchDevice;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return OpenFailureKind::InUse;
    default:
      return OpenFailureKind::SystemError;
  }
}

std::string SystemText(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

bool SetTimeOuts(HANDLE port, std::uint32_t readMultiplierMs, std::uint32_t readConstantMs) {
  COMMTIMEOUTS timeouts{};
  // No limit between bytes: a read ends when n bytes came or its total
  // time-out passed.
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = readMultiplierMs;
  timeouts.ReadTotalTimeoutConstant = readConstantMs;
  timeouts.WriteTotalTimeoutMultiplier = kWriteMultiplierMs;
  timeouts.WriteTotalTimeoutConstant = kWriteConstantMs;
  return SetCommTimeouts(port, &timeouts) != 0;
}

// Windows refuses a second opener of a port that is open without sharing;
// wine does not for its COM ports, which are terminals of the host. A named
// object per port makes a second pelwick fail there too. Null when the port
// is taken already.
HANDLE MarkPortTaken(const std::string& devicePath) {
  std::wstring name = L"Global\\pelwick-port-";
  for (const wchar_t c : WidePath(devicePath)) {
    name += c == L'\\' ? L'_' : static_cast<wchar_t>(towupper(c));
  }
  SetLastError(ERROR_SUCCESS);
  const HANDLE mark = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mark != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mark);
    return nullptr;
  }
  return mark;
}

// Longest wait for bytes the driver already holds.
constexpr std::chrono::seconds kQueuedReadLimit{1};

// Milliseconds until `deadline`, rounded up so that a wait never ends
// before it; 0 once it has passed.
DWORD MillisecondsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(
      std::min<Clock::duration>(left, std::chrono::hours(1)));
  return static_cast<DWORD>(ms.count());
}

HANDLE StopEventOf(const StopRequest* stop) {
  if (stop == nullptr || stop->WaitObject() == StopRequest::kNoWaitObject) return nullptr;
  return reinterpret_cast<HANDLE>(stop->WaitObject());
}

// True when `stop` was requested within `pause`; otherwise sleeps it out.
bool WaitForStop(const StopRequest* stop, Clock::duration pause) {
  const HANDLE event = StopEventOf(stop);
  if (event == nullptr) {
    std::this_thread::sleep_for(pause);
  } else {
    WaitForSingleObject(event, MillisecondsUntil(Clock::now() + pause));
  }
  return stop != nullptr && stop->Requested();
}

// One overlapped read or write, begun by `begin` (ReadFile or WriteFile on
// the OVERLAPPED given), ended by the port's
// time-outs, by `deadline` or by `stop`, whichever comes first; an ended
// transfer is cancelled and gives what it moved. The port is opened for
// overlapped I/O only so that these waits can watch the stop request: the
// driver's own line-event wait (WaitCommEvent) is not used, and nothing
// here depends on the modem lines. False when the system refused the
// transfer.
template <typename Begin>
bool Transfer(HANDLE port, Begin begin, DWORD& moved, Clock::time_point deadline,
              const StopRequest* stop) {
  moved = 0;
  OVERLAPPED io{};
  io.hEvent = CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr);
  if (io.hEvent == nullptr) return false;
  const BOOL done = begin(&io);
  if (!done && GetLastError() != ERROR_IO_PENDING) {
    CloseHandle(io.hEvent);
    return false;
  }
  if (!done) {
    const HANDLE stopEvent = StopEventOf(stop);
    const HANDLE events[2] = {io.hEvent, stopEvent};
    const DWORD woken = WaitForMultipleObjects(stopEvent != nullptr ? 2 : 1, events, FALSE,
                                               MillisecondsUntil(deadline));
    if (woken != WAIT_OBJECT_0) CancelIoEx(port, &io);
  }
  const BOOL finished = GetOverlappedResult(port, &io, &moved, /*bWait=*/TRUE);
  const DWORD error = GetLastError();
  CloseHandle(io.hEvent);
  // A transfer that the port's time-out ended completes without error on
  // Windows, with ERROR_TIMEOUT under wine; a cancelled one is aborted.
  return finished || error == ERROR_OPERATION_ABORTED || error == ERROR_TIMEOUT;
}

}  // namespace

std::string MapPortName(const std::string& name) {
  // Names with a separator are device paths already; every other name is
  // looked up in the device namespace, where COM10 and above live too and a
  // file of the same name in the current folder is never taken for a port.
  if (name.find_first_of("\\/") != std::string::npos) return name;
  return "\\\\.\\" + name;
}

int CSerialPort::Open(const std::string& portName, std::uint32_t rate,
                      std::string_view rateAsGiven) {
  failure_ = OpenFailure{};
  const std::string devicePath = MapPortName(portName);
  // The name as given: "COM5" says more to a user than "\\.\COM5".
  failure_.device = portName.empty() ? "(no port named)" : portName;
  if (m_bOpen == 1) return OpenFailed(OpenFailureKind::AlreadyOpen);
  if (!IsStandardBaudRate(rate)) {
    failure_.baud = rateAsGiven;
    return OpenFailed(OpenFailureKind::BaudNotSupported);
  }
  if (portName.empty() || portName.find('\0') != std::string::npos) {
    return OpenFailed(OpenFailureKind::NoSuchDevice);
  }

  // No sharing: a second opener, in this process or another, is refused.
  // Overlapped, so that every wait on the line can also watch the stop
  // request.
  const HANDLE port = CreateFileW(WidePath(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    failure_.systemText = SystemText(error);
    return OpenFailed(ReasonForOpenError(error));
  }
  const HANDLE mark = MarkPortTaken(devicePath);
  // Closes the handles of a failed open.
  const auto refuse = [&](OpenFailureKind kind) {
    CloseHandle(port);
    if (mark != nullptr) CloseHandle(mark);
    return OpenFailed(kind);
  };
  if (mark == nullptr) return refuse(OpenFailureKind::InUse);
  if (GetFileType(port) != FILE_TYPE_CHAR) return refuse(OpenFailureKind::NotSerialDevice);

  const std::uint32_t readMultiplierMs = 2000 / rate + 1;
  const std::uint32_t readConstantMs = 2000000 / rate + 1;
  const OpenFailureKind setup = ConfigureLine(port, rate);
  if (setup == OpenFailureKind::BaudNotSupported) failure_.baud = rateAsGiven;
  if (setup != OpenFailureKind::None) {
    failure_.systemText = SystemText(GetLastError());
    return refuse(setup);
  }
  const bool ok = SetupComm(port, kQueueBytes, kQueueBytes) &&
                  PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) &&
                  SetTimeOuts(port, readMultiplierMs, readConstantMs) &&
                  EscapeOrUnsupported(port, SETDTR) && EscapeOrUnsupported(port, CLRRTS);
  if (!ok) {
    failure_.systemText = SystemText(GetLastError());
    return refuse(OpenFailureKind::SystemError);
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(port), _O_BINARY);
  if (fd < 0) {
    failure_.systemText = "no descriptor left for the port";
    return refuse(OpenFailureKind::SystemError);
  }

  fd_ = fd;
  takenMark_ = mark;
  baud_ = rate;
  readMultiplierMs_ = readMultiplierMs;
  readConstantMs_ = readConstantMs;
  m_bOpen = 1;
  return 1;
}

int CSerialPort::Close() {
  if (m_bOpen != 1) return 0;
  m_bOpen = 0;
  const int rc = _close(fd_);
  fd_ = -1;
  CloseHandle(takenMark_);
  takenMark_ = nullptr;
  if (rc != 0) {
    if (message_) {
      message_("Port Closing Error.");
    } else {
      std::fputs("Port Closing Error.\n", stderr);
    }
    return 0;
  }
  return 1;
}

bool CSerialPort::ReadUntil(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& bytesRead,
                            Clock::time_point deadline) {
  bytesRead = 0;
  if (m_bOpen != 1) return false;
  const HANDLE port = HandleOf(fd_);
  // The port's read time-out may end one read before `deadline` (a deadline
  // read waits longer than it); the next read goes on waiting.
  while (bytesRead < n) {
    // A stop ends the wait, not the reading of what came meanwhile: an
    // answer already on the line tells what the board took.
    const bool stopping = StopRequested();
    std::uint32_t want = n - bytesRead;
    Clock::time_point until = deadline;
    if (stopping || Clock::now() >= deadline) {
      // Only what the driver holds already is taken; a read of that many
      // bytes completes at once.
      DWORD errors = 0;
      COMSTAT status{};
      if (!ClearCommError(port, &errors, &status) || status.cbInQue == 0) return true;
      want = std::min<std::uint32_t>(want, status.cbInQue);
      until = Clock::now() + kQueuedReadLimit;
    }
    DWORD got = 0;
    const auto read = [&](OVERLAPPED* io) {
      return ReadFile(port, buffer + bytesRead, want, nullptr, io);
    };
    if (!Transfer(port, read, got, until, stopping ? nullptr : stop_)) {
      return bytesRead != 0;
    }
    bytesRead += got;
    if (stopping) return true;
  }
  return true;
}

void CSerialPort::Write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  if (m_bOpen != 1 || StopRequested()) return;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(
                         kWriteMultiplierMs * static_cast<std::uint64_t>(count) + kWriteConstantMs);
  const HANDLE port = HandleOf(fd_);
  DWORD put = 0;
  if (count != 0) {
    const auto write = [&](OVERLAPPED* io) { return WriteFile(port, bytes, count, nullptr, io); };
    Transfer(port, write, put, deadline, stop_);
  }
  written = put;
  if (written == count) WaitUntilSent(deadline);
}

void CSerialPort::WaitUntilSent(Clock::time_point deadline) const {
  // Some drivers complete a write once the bytes are queued; at 9600 baud a
  // long packet needs a quarter of a second on the line. Sleep for the time
  // the queued bytes need, then look again.
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(HandleOf(fd_), &errors, &status) || status.cbOutQue == 0) return;
    const auto now = Clock::now();
    if (now >= deadline) return;
    const auto need = std::chrono::microseconds(
        std::max<std::int64_t>(100, std::int64_t{status.cbOutQue} * 10 * 1'000'000 / baud_));
    // Sleeps on the stop request alone: it wakes only for a stop.
    if (WaitForStop(stop_, std::min<Clock::duration>(need, deadline - now))) return;
  }
}

void CSerialPort::Purge(std::uint32_t flags) {
  if (m_bOpen != 1) return;
  PurgeComm(HandleOf(fd_), flags);
}

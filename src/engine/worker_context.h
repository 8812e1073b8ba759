#pragma once

#include <atomic>
#include <string>

#include "engine/loader_flags.h"
#include "engine/loader_packet.h"
#include "engine/loader_window.h"
#include "image/hex_record.h"
#include "serial/serial_port.h"

// End codes the worker gives in unattended mode.
inline constexpr int kEndOk = 0;
inline constexpr int kEndFlashError = 1;
inline constexpr int kEndFileOpen = 2;
inline constexpr int kEndAddressRange = 3;
inline constexpr int kEndPort = 4;
inline constexpr int kEndEraseOrVerify = 5;
inline constexpr int kEndWrongPart = 6;
inline constexpr int kEndWrite = 7;
inline constexpr int kEndProtect = 9;

// A device operation's result above this value is a failure.
inline constexpr int kLastSuccess = 9;
inline constexpr int kFailure = 10;

// What the steps of the worker share: the window and its flags, the port,
// the record reader, and the stop request of the worker's owner.
struct WorkerContext {
  LoaderFlags& flags;
  LoaderWindow& window;
  CSerialPort& port;
  HexRecordReader& reader;
  const std::atomic<bool>& stop;

  bool Unattended() const { return flags.m_nAutoMode.load() != 0; }
  bool Stopping() const { return stop.load(); }

  // Sends one packet (SendPacket) and lets the window know how it went.
  int Send(const LoaderPacket& packet) const;

  // Unattended: the text on the console and the end code; otherwise a
  // message box.
  void Fail(int code, const std::string& text) const;

  // After a packet went unanswered or was refused: tells a board that said
  // no from a line that is gone (the device vanished, the cable was pulled).
  // A dead line is reported as a port failure and gives true; the caller
  // then leaves its own failure text out.
  bool PortFailedAfterRefusal() const;

  // Closes the port at the end of a session and makes the window ready for
  // a new Start.
  void EndSession() const;
};

inline constexpr const char* kCannotReadPort = "Can not read COM port.";
inline constexpr const char* kCannotWritePort = "Can not write COM port.";
inline constexpr const char* kFileOpenError = "File Open Error.";

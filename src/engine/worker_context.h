#pragma once

#include <string>

#include "engine/board_state.h"
#include "engine/loader_flags.h"
#include "engine/loader_link.h"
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
// Ended on a stop request, as a shell reports a run ended by Ctrl-C.
inline constexpr int kEndStopped = 130;

// What the steps of the worker share: the window and its flags, the port,
// and the record reader.
struct WorkerContext {
  LoaderFlags& flags;
  LoaderWindow& window;
  CSerialPort& port;
  LoaderLink& link;  // every packet of a job goes through it
  HexRecordReader& reader;

  bool Unattended() const { return flags.m_nAutoMode.load() != kAutoModeInteractive; }
  bool Stopping() const { return flags.stop.Requested(); }

  // Tells what a stopped session or Run step left on the board: a status
  // line, and unattended also the text on the console and kEndStopped.
  void ReportStopped(BoardState state) const;

  // Sends one packet through the link (which tells the window how it went).
  PacketResult Send(const LoaderPacket& packet) const { return link.Send(packet); }
  // Sends packets that belong together through the link.
  ExchangeOutcome Exchange(std::span<const LoaderPacket> packets) const {
    return link.Exchange(packets);
  }

  // Unattended: the text on the console and the end code; otherwise a
  // message box.
  void Fail(int code, const std::string& text) const;

  // After a packet went unanswered or was refused: true when the board
  // said no, and the caller reports its own failure text. False when a stop
  // request cut the packet short (the stop is reported instead), or when the
  // line is gone (the device vanished, the cable was pulled), which this
  // reports as a port failure.
  bool BoardRefused() const;

  // Closes the port at the end of a session and makes the window ready for
  // a new Start.
  void EndSession() const;
};

inline constexpr const char* kCannotReadPort = "Can not read COM port.";
inline constexpr const char* kCannotWritePort = "Can not write COM port.";
inline constexpr const char* kFileOpenError = "File Open Error.";

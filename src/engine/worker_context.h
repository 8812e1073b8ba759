#pragma once

#include <string>

#include "engine/board_state.h"
#include "engine/loader_flags.h"
#include "engine/loader_link.h"
#include "engine/loader_window.h"
#include "engine/step_outcome.h"
#include "serial/serial_port.h"

// Why a packet went unanswered or was refused.
enum class PacketFault {
  Refused,    // the board said no, or did not answer on a live line
  Stopped,    // a stop request cut it short
  LineGone,   // the device vanished, the cable was pulled
  OutOfStep,  // the board's answers no longer pair up with the packets
};

// What the steps of the worker share: the window and its flags, the port
// and the link over it.
struct WorkerContext {
  LoaderFlags& flags;
  LoaderWindow& window;
  CSerialPort& port;
  LoaderLink& link;  // every packet of a job goes through it

  bool Unattended() const { return flags.m_nAutoMode.load() != kAutoModeInteractive; }
  bool Stopping() const { return flags.stop.Requested(); }

  // A session or Run step ended on a stop request: says in a status line
  // what it left on the board, and gives the outcome that tells it to an
  // unattended run too and ends that with kEndStopped.
  StepOutcome SayStopped(BoardState state) const;

  // Sends one packet through the link (which tells the window how it went).
  PacketResult Send(const LoaderPacket& packet) const { return link.Send(packet); }
  // Sends packets that belong together through the link.
  ExchangeOutcome Exchange(std::span<const LoaderPacket> packets) const {
    return link.Exchange(packets);
  }

  // Tells the user why a step failed, where the step is: unattended on
  // standard error, otherwise in a message box (see StepOutcome::Audience).
  // The end code is not given here: the worker gives it once, when the
  // session or Run step ends.
  void Tell(const StepOutcome& outcome) const;

  // Right after a packet sent through the link was not accepted: whether it
  // was given up for the stop request. A refusal, or an answer missing
  // through every try, that came before the stop stays the board's, so
  // that what a board is blamed for does not depend on when the stop came.
  bool GaveUpForStop() const { return Stopping() && !link.LastFailureWasTheBoards(); }
  // Asks the line, once a packet sent through the link was not accepted, why.
  PacketFault WhyNotAccepted() const;
  // What a packet that was not accepted comes to: `refused` when the board
  // said no; a port failure when the line is gone; its own failure when the
  // link is out of step; when a stop request cut it short, a failure that
  // tells nothing (the stop is told instead).
  StepOutcome NotAccepted(StepOutcome refused) const {
    return NotAccepted(WhyNotAccepted(), std::move(refused));
  }
  static StepOutcome NotAccepted(PacketFault fault, StepOutcome refused);
  // A job whose packets all went well, once the link has made sure that no
  // answer was taken for another packet's: the failure when it was.
  StepOutcome EndInStep() const;

  // Closes the port at the end of a session and tells the front end, which
  // gets ready for a new Start.
  void EndSession() const;
};

inline constexpr const char* kCannotReadPort = "Can not read COM port.";
inline constexpr const char* kCannotWritePort = "Can not write COM port.";
inline constexpr const char* kFileOpenError = "File Open Error.";
inline constexpr const char* kOutOfStepText =
    "the board's answers are out of step with the packets: check the line";

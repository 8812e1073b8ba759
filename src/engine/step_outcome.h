#pragma once

#include <optional>
#include <string>

// End codes the worker gives in unattended mode.
inline constexpr int kEndOk = 0;
inline constexpr int kEndFlashError = 1;
inline constexpr int kEndFileOpen = 2;
inline constexpr int kEndAddressRange = 3;
inline constexpr int kEndPort = 4;
inline constexpr int kEndEraseOrVerify = 5;
inline constexpr int kEndWrongPart = 6;
inline constexpr int kEndWrite = 7;
// The board's answers no longer pair up with the packets sent.
inline constexpr int kEndOutOfStep = 8;
inline constexpr int kEndProtect = 9;
// Ended on a stop request, as a shell reports a run ended by Ctrl-C.
inline constexpr int kEndStopped = 130;

// What a step of the worker came to: whether it failed, the end code it
// decides for an unattended run, and the text that tells the user why.
// A step that went well decides no code unless the run must end with it
// (a finished mass erase, a protection request it could not honour); the
// step that follows decides then.
struct StepOutcome {
  // Who is told `message`: a person at the window (in a box) and an
  // unattended run (on standard error), or only the unattended run, when
  // the status lines tell the person already.
  enum class Audience { Everyone, UnattendedOnly };

  bool failed = false;
  std::optional<int> endCode;
  std::string message;  // "" when the end code says enough
  Audience audience = Audience::Everyone;

  static StepOutcome Done() { return {}; }
  static StepOutcome Failure(int code, std::string message = {}) {
    return {true, code, std::move(message)};
  }
  // A failure that tells nothing and decides no code: what follows tells
  // why (the status line of a stop request, or what the failed packet comes
  // to, WorkerContext::NotAccepted).
  static StepOutcome Failure() { return {true, std::nullopt, {}}; }
  // A step that went well and still decides how the run ends.
  static StepOutcome EndsWith(int code, std::string message = {}) {
    return {false, code, std::move(message)};
  }

  // The code an unattended run ends with: the one decided, else
  // kEndFlashError for a failure and kEndOk otherwise.
  int EndCode() const;

  // Takes in what a later step of the same job came to: a failure stays a
  // failure, and the first end code decided stays, with its message.
  void Add(const StepOutcome& later);
};

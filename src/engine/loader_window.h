#pragma once

#include <cstdint>
#include <string>

#include "engine/board_state.h"
#include "engine/flash_pages.h"
#include "engine/loader_packet.h"

// Where a session or a Run step of the worker stands. Each front end maps
// the stages to its own controls or state; the worker knows none of them.
enum class WorkerStage {
  // The port is open: the worker waits for the board's ID string, then runs
  // the job.
  SessionOpened,
  // The session has ended and its port is closed: a new Start may follow.
  SessionEnded,
  // The session Start asked for ended before it began: the port did not
  // open.
  SessionNotOpened,
  // The Run step could not open the port: pressing Run again tries again.
  RunNotOpened,
  // The board took the Run packet and has left its boot loader.
  ProgramStarted,
};

// The passes of a flash job, for a front end that labels its progress.
enum class JobPass { MassErase, Erase, Write, Verify };

// What a job has done to one page of the flash window, for a front end that
// draws the flash page by page.
enum class PageStep {
  Unchanged,  // the page check found it holding its contents: left alone
  Erased,
  Written,   // a write into it was taken (it may take more)
  Verified,  // its signature matched the file's
  Failed,    // the board refused or did not answer its erase, write or verify
};

// What the worker may do to the window. Every call is synchronous: it
// returns when the window has done it.
class LoaderWindow {
 public:
  virtual ~LoaderWindow() = default;
  virtual void AddStatusLine(const std::string& text) = 0;
  virtual void SetProgressRange(int upper) = 0;
  virtual void SetProgressPos(int pos) = 0;
  // A message box with an OK button; returns when it is dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
  // A message that unattended mode shows in no box: the console prints it
  // on standard error so a script's log says why the run failed. Warnings
  // that belong on standard error in either mode (a skipped line of the HEX
  // file) come this way too.
  virtual void ReportUnattended(const std::string& text) = 0;
  // Something the user must know although the job goes on (the board's
  // part missing from the part database, a file without its end record): a
  // status line at the window and a line on standard error for a script's
  // log; a console front end tells it in every mode, quiet ones included.
  virtual void Warn(const std::string& text) {
    AddStatusLine(text);
    ReportUnattended(text);
  }
  // Ends the window with `code`; the first code of a run wins.
  virtual void EndDialog(int code) = 0;

  // What the job does, for a front end that tells it in its own words
  // rather than by the status lines; the others need not listen.
  // The board answered with the ID string of the part asked for.
  virtual void BoardIdentified(const std::string& /*id*/) {}
  // A pass begins; `total` is the upper end of its progress range (pages
  // for erase and verify, bytes for write, 0 for a mass erase).
  virtual void PassStarted(JobPass /*pass*/, int /*total*/) {}
  // A packet went out and `result` is what it gave (a packet sent again is
  // told each time).
  virtual void PacketAnswered(const LoaderPacket& /*packet*/, PacketResult /*result*/) {}
  // The session or Run step has reached `stage`.
  virtual void StageReached(WorkerStage /*stage*/) {}
  // Before erasing, the board was asked which of the file's pages already
  // hold their contents: `unchanged` of `checked` do and are left alone.
  virtual void PagesChecked(int /*unchanged*/, int /*checked*/) {}
  // The job's page map is known: the pages of the window the file touches.
  // A mass erase maps none.
  virtual void PagesMapped(const PageMap& /*pages*/) {}
  // A page of the window has gone through `step`.
  virtual void PageStepped(std::uint32_t /*page*/, PageStep /*step*/) {}
  // A session or Run step ended on a stop request with `state` on the board.
  virtual void Stopped(BoardState /*state*/) {}
  // A flash job has ended; `bytes` are the data bytes of its file.
  virtual void JobEnded(bool /*succeeded*/, std::uint32_t /*bytes*/) {}
  // A packet left unanswered is sent again; `line` says which and the how
  // many-th time, for a verbose log ("No answer to the write of 16 bytes
  // at 0x00000100: retry 1 of 2.").
  virtual void PacketResent(const std::string& /*line*/) {}
};

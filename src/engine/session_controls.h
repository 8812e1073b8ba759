#pragma once

#include "engine/loader_window.h"

// Where a session stands, for the buttons the worker enables.
enum class SessionStage {
  Open,   // the port is open and the worker waits for the board or runs a job
  Ended,  // the port is closed; a new Start may follow
};

// Enables the window's buttons for `stage`: while a session is open, Start,
// Run and Configure are off; once it has ended, Start, Run and Configure are
// on again and Flash is off.
void EnableSessionControls(LoaderWindow& window, SessionStage stage);

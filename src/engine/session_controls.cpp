/*
 * Derives the window's button states from whether the session has ended.
 */
#include "engine/session_controls.h"

void EnableSessionControls(LoaderWindow& window, SessionStage stage) {
  const bool ended = stage == SessionStage::Ended;
  window.EnableControl(IDC_START, ended);
  // An open session leaves Flash as it was.
  if (ended) {
    window.EnableControl(IDC_FLASH, false);
  }
  window.EnableControl(IDC_RESET, ended);
  window.EnableControl(IDC_CONFIGURE, ended);
}

/*
 * Merges the outcomes of successive steps and derives the end code.
 */
#include "engine/step_outcome.h"

int StepOutcome::EndCode() const {
  return endCode.value_or(failed ? kEndFlashError : kEndOk);
}

void StepOutcome::Add(const StepOutcome& later) {
  failed = failed || later.failed;
  // Code, message and audience are taken together, so the text always belongs to the code.
  if (!endCode && later.endCode) {
    endCode = later.endCode;
    message = later.message;
    audience = later.audience;
  }
}

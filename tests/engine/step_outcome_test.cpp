/*
 * Folds the outcomes of a job's steps into one and checks the result case by case. Each case adds
 * its steps in order to a fresh StepOutcome, then compares the failed flag, the end code and the
 * message. The first step that brings a code settles code and message together; a failure without
 * a code marks the job failed and leaves both open to a later step.
 */
#include "engine/step_outcome.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What a job's steps came to, in order, and the code its run ends with.
TEST(StepOutcomeTest, TheFirstCodeDecidedEndsTheRun) {
  const StepOutcome writeRefused = StepOutcome::Failure(kEndWrite, "Error at 0x10 - 0x20");
  // Brings a code and a message but does not by itself mark the job failed, unlike the two Failure
  // outcomes.
  const StepOutcome protect = StepOutcome::EndsWith(kEndProtect, "protection not supported");
  const StepOutcome stopped = StepOutcome::Failure(kEndStopped, "Stopped while writing");
  const struct {
    const char* name;
    std::vector<StepOutcome> steps;
    bool failed;
    int endCode;
    const char* message;
  } cases[] = {
      {"nothing went wrong", {StepOutcome::Done(), StepOutcome::Done()}, false, kEndOk, ""},
      {"a failure and then the protection notice",
       {writeRefused, protect},
       true,
       kEndWrite,
       "Error at 0x10 - 0x20"},
      {"the protection notice alone is no failure",
       {StepOutcome::Done(), protect},
       false,
       kEndProtect,
       "protection not supported"},
      {"a packet cut short leaves the code to the stop",
       {StepOutcome::Failure(), stopped},
       true,
       kEndStopped,
       "Stopped while writing"},
      {"a refusal told before a stop keeps its code",
       {writeRefused, stopped},
       true,
       kEndWrite,
       "Error at 0x10 - 0x20"},
      {"a failed packet whose reason is told later",
       {StepOutcome::Failure(), writeRefused},
       true,
       kEndWrite,
       "Error at 0x10 - 0x20"},
      {"a failure that decided no code", {StepOutcome::Failure()}, true, kEndFlashError, ""},
      {"a finished mass erase decides 0",
       {StepOutcome::EndsWith(kEndOk), protect},
       false,
       kEndOk,
       ""},
  };
  for (const auto& c : cases) {
    StepOutcome job;
    for (const StepOutcome& step : c.steps) job.Add(step);
    EXPECT_EQ(job.failed, c.failed) << c.name;
    // When no step decided a code, it follows from the failed flag: kEndFlashError after a bare
    // Failure(), kEndOk otherwise.
    EXPECT_EQ(job.EndCode(), c.endCode) << c.name;
    EXPECT_EQ(job.message, c.message) << c.name;
  }
}

}  // namespace

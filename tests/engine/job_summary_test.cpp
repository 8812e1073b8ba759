#include "engine/job_summary.h"

#include <gtest/gtest.h>

using std::chrono::milliseconds;

TEST(JobSummaryLine, NamesTheFileBytesTimeRateAndWhatWasDone) {
  struct Case {
    std::uint32_t bytes;
    milliseconds elapsed;
    bool wrote;
    bool verified;
    const char* line;
  };
  const Case cases[] = {
      {3168, milliseconds(900), true, true,
       "app.hex: wrote 3168 bytes in 0.9 s (28.2 kbit/s), verified"},
      {3168, milliseconds(900), true, false, "app.hex: wrote 3168 bytes in 0.9 s (28.2 kbit/s)"},
      {1000, milliseconds(2000), false, true, "app.hex: verified 1000 bytes in 2.0 s (4.0 kbit/s)"},
      // Faster than the clock ticks: one millisecond, not a division by zero.
      {125, milliseconds(0), true, false, "app.hex: wrote 125 bytes in 0.0 s (1000.0 kbit/s)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobSummaryLine("app.hex", c.bytes, c.elapsed, c.wrote, c.verified), c.line);
  }
}

// The figures both closing lines share: the console's done line passes the
// seconds it measured, which may be 0 for a job with nothing to time.
TEST(TransferFigures, BytesTimeAndRate) {
  EXPECT_EQ(TransferFigures(3168, 0.9), "3168 bytes in 0.9 s (28.2 kbit/s)");
  EXPECT_EQ(TransferFigures(96, 0.0), "96 bytes in 0.0 s (0.0 kbit/s)");
  EXPECT_EQ(TransferFigures(0, 2.0), "0 bytes in 2.0 s (0.0 kbit/s)");
}

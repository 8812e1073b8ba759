/*
 * Pins the exact wording of the job messages, down to spaces, line breaks and the case of hex
 * digits. Each row calls one text function and pairs its result with the expected string, and a
 * single loop compares the pairs; no port or board is involved.
 */
#include "engine/job_messages.h"

#include <gtest/gtest.h>

#include "engine/flash_job.h"

namespace {

TEST(JobMessages, TextsWithTheirNumbers) {
  // Hex styles differ by function: 0x1eff1 is lower case and unpadded, 0x0001FE00 upper case with
  // eight digits, 0x00130 padded to at least five. FlashOffsetText gives the remainder by 0x20000,
  // so 0x9F800 becomes 0x1F800.
  const std::pair<std::string, std::string> cases[] = {
      {CountLine("Downloading ... ", 1024, " bytes"), "Downloading ... 1024 bytes"},
      {CountLine("Verifying ... ", 0, " bytes"), "Verifying ... 0 bytes"},
      {WrongAddressText(0x1eff1, 0x1f000, "Erase"),
       "Wrong memory address 0x1eff1 - 0x1f000 \n Erase aborted."},
      {WrongAddressText(0x80000, 0x8000f, "Download"),
       "Wrong memory address 0x80000 - 0x8000f \n Download aborted."},
      {WriteErrorText(0x100, 0x110), "Error at 0x100 - 0x110 \n Download aborted."},
      {WriteErrorText(0xFFFFFFF0, 0), "Error at 0xfffffff0 - 0x0 \n Download aborted."},
      {EraseFailureText(0x1FE00), "Erase failure at 0x0001FE00. Process aborted."},
      {VerifyLastWordFailureText(0), "Verify failure in block at 0x00000000. Process aborted."},
      {VerifySignatureFailureText(0x200), "Verify failure at 0x00000200. Process aborted."},
      {ReadyLine("115200"), "Ready @ 115200 baud n,8,1."},
      {ConnectLine("COM1", "9600"), "    Connect test board to PC COM1 at 9600 Baud."},
      {RunHintLine(1), "    Click Reset to run program."},
      {RunHintLine(0), "    Click Run to run program."},
      {RunHintLine(0x8000), "    Click Run to run program."},
      {AddressText(0x130), "0x00130"},
      {AddressText(0x9F800), "0x9F800"},
      {AddressText(0x80000000), "0x80000000"},
      // A place in the flash by its offset in the 128 KB window, for a file
      // linked at 0, at 0x20000 and at 0x80000 alike.
      {FlashOffsetText(0x1FFFF), "0x1FFFF"},
      {FlashOffsetText(0x20130), "0x00130"},
      {FlashOffsetText(0x80130), "0x00130"},
      {FlashOffsetText(0x9F800), "0x1F800"},
  };
  for (const auto& [text, expected] : cases) {
    // A mismatch does not end the loop, so later rows are still checked; the two strings printed
    // tell which row failed.
    EXPECT_EQ(text, expected);
  }
}

}  // namespace

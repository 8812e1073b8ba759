#include <iostream>

#include "cli/console_app.h"
#include "cli/info_options.h"
#include "config/app_startup.h"

namespace {

constexpr const char* kUsage =
    R"(Usage: pelwick-cli [SETTINGS[.ini]] [af=FILE] [aa=y] [OPTION=VALUE ...]
Flashes an Intel HEX file into a board whose boot loader listens on a serial
port. Always unattended: status lines go to standard output, messages to
standard error, and the exit status tells how the job went.

SETTINGS names the settings file (".ini" is added); without it the file is
pelwick.ini beside the program. Options are written into the settings file
and hold for later runs too. They are separated by single blanks:
  af=FILE   the HEX file ("af=\"a b.hex\"" for blanks)
  aa=y      unattended mode (always on in pelwick-cli)
  ap=PART   the part the board must report, e.g. TOLM3107
  cp=PORT   the serial port: COM1 (/dev/ttyS0), ttyUSB0, or a device path
  cb=BAUD   the baud rate, e.g. 115200
  fe=y|n    erase the whole flash instead of programming
  fp=y|n    erase the pages the file touches and program the file
  fv=y|n    verify the programmed pages
  fh=y|n    request flash protection (reported as not supported)
  fk=KEY    protection key
  fm=MASK   protection mask, 0x and 16 hexadecimal digits
  rr=y|n    start the program when the job is done
  rf=ADDR   run address (1 resets the board)
Options may come in any order. y|n: n..., 0, false and off (any letter
case) mean no, anything else yes. fk=, fm= and rf= are stored in lower
case; every other value as given.

PELWICK_PROBE_TIMEOUT=SECONDS: how long to wait for the board's ID string
(default 60; 0 waits without limit).

Exit status: 0 done, 1 flash error, 2 HEX file or part database not found,
3 record outside the part's flash, 4 port failure or no answer from the
board, 5 erase or verify refused, 6 wrong part, 7 write refused,
9 protection not supported.
)";

}  // namespace

int main(int argc, char* argv[]) {
  if (PrintInfoOption(argc, argv, kUsage)) return 0;
  const StartupResult startup = StartUp(ProgramDirectory(), JoinCommandLine(argc, argv), std::cerr);
  if (!startup.partDbFound) {
    std::cerr << PartDbMissingStartupText(startup.partDbPath) << '\n';
    return 2;
  }
  // An end code of -1 becomes the exit status 255.
  return RunConsoleApp(startup) & 0xFF;
}

#include "cli/terminal.h"

#include <unistd.h>

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

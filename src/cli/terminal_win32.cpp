#include "cli/terminal.h"

#include <windows.h>

namespace {

constexpr int kDefaultColumns = 80;

// A console takes the control sequences once it is in virtual terminal
// mode; a console too old for that mode is no terminal here.
bool IsVirtualTerminal(DWORD standardHandle) {
  const HANDLE handle = GetStdHandle(standardHandle);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return false;
  }
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool StandardErrorIsTerminal() {
  return IsVirtualTerminal(STD_ERROR_HANDLE);
}

bool StandardOutputIsTerminal() {
  return IsVirtualTerminal(STD_OUTPUT_HANDLE);
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return kDefaultColumns;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : kDefaultColumns;
}

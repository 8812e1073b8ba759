/*
 * Asks Windows for the computer's name and gives it as UTF-8.
 */
#include "production/host_name.h"

#include <windows.h>

#include "platform/wide_text.h"

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return "";
  // On success size counts the characters without the terminator.
  return Utf8Text(std::wstring(name, size));
}

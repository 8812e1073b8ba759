#include "ui/display_check.h"

#include <windows.h>

// A service or a scheduled task runs in a window station that no one sees;
// a window opened there would wait for a click that never comes.
bool WindowSystemAvailable() {
  USEROBJECTFLAGS flags{};
  const HWINSTA station = GetProcessWindowStation();
  return station != nullptr &&
         GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

#include "ui/browser_start.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string_view>
#include <system_error>

#include "platform/wide_text.h"
#include "ui/help_launcher.h"

const std::string_view kDefaultHelpBrowser = "c:\\Program Files\\Internet Explorer\\iexplore.exe";

std::string StartBrowser(const std::string& program, const std::string& argument) {
  if (program.empty()) return std::system_category().message(ERROR_FILE_NOT_FOUND);
  // ShellExecute's result is a number above 32 on success, else a system
  // error code.
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", WidePath(program).c_str(),
                                              WidePath(argument).c_str(), nullptr, SW_SHOWNORMAL));
  if (result > 32) return {};
  return std::system_category().message(static_cast<int>(result));
}

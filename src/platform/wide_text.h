#pragma once

#include <string>

// Windows file and device names in the program are UTF-8 texts; the system's
// W functions take UTF-16. A text that is not valid UTF-8 converts to an
// empty one, which names no file.
std::wstring WidePath(const std::string& utf8);
std::string Utf8Text(const std::wstring& wide);

#include <windows.h>

#include <string_view>

#include "platform/wide_text.h"
#include "serial/serial_scan.h"

// The serial ports as Windows lists them: every port driver enters its
// ports in the registry key below, one value each, named after the kernel
// device ("\Device\Serial0") and holding the port's name ("COM1").

namespace {

constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Value names and port names are far shorter; a longer one is skipped.
constexpr DWORD kMaxNameChars = 256;

// The built-in UART driver names its devices \Device\Serial0, \Device\Serial1,
// ...; every other driver's port is taken for an adapter (USB and the like).
bool IsBuiltInUart(std::wstring_view device) {
  constexpr std::wstring_view kUartPrefix = L"\\Device\\Serial";
  if (!device.starts_with(kUartPrefix) || device.size() == kUartPrefix.size()) return false;
  return device.substr(kUartPrefix.size()).find_first_not_of(L"0123456789") ==
         std::wstring_view::npos;
}

// The text of a REG_SZ value without the NULs the writer may have left at
// its end.
std::wstring ValueText(const wchar_t* data, DWORD bytes) {
  std::wstring text(data, bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

}  // namespace

std::vector<SerialPortInfo> ScanSerialPorts(const std::string& /*root*/) {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t device[kMaxNameChars];
    DWORD deviceChars = kMaxNameChars;
    wchar_t name[kMaxNameChars];
    DWORD nameBytes = sizeof name;
    DWORD type = 0;
    const LONG rc = RegEnumValueW(key, index, device, &deviceChars, nullptr, &type,
                                  reinterpret_cast<BYTE*>(name), &nameBytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::wstring portName = ValueText(name, nameBytes);
    if (portName.empty()) continue;

    SerialPortInfo port;
    port.name = Utf8Text(portName);
    port.devicePath = port.name;
    const std::wstring_view deviceName(device, deviceChars);
    port.driver = Utf8Text(std::wstring(deviceName));
    port.usb = !IsBuiltInUart(deviceName);
    ports.push_back(std::move(port));
  }
  RegCloseKey(key);
  return ports;
}

std::string StableNamePath(const std::string& /*name*/, const std::string& /*root*/) {
  return {};
}

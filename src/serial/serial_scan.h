#pragma once

#include <string>
#include <vector>

#include "serial/serial_devices.h"

// How each platform finds its serial ports; serial_devices.h is the
// interface the rest of the program uses.

// Where Linux keeps stable names of serial ports.
inline constexpr const char* kByIdFolder = "/dev/serial/by-id";

// The serial ports present, in the system's order. `root` is the folder that
// stands for "/" on POSIX; Windows reads its list from the registry and
// ignores it.
std::vector<SerialPortInfo> ScanSerialPorts(const std::string& root);

// The path to open for a port's stable name (a name in /dev/serial/by-id
// under `root`), "" when `name` is none. Windows has no such names.
std::string StableNamePath(const std::string& name, const std::string& root);

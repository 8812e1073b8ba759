#pragma once

#include <string>
#include <vector>

// The serial devices present on this machine (/dev/ttyUSB*, /dev/ttyACM*,
// and /dev/ttyS* ports that have hardware behind them), sorted by name,
// as names the port setting accepts ("ttyUSB0").
std::vector<std::string> ListSerialDevices();

// The same scan over other folders (a device folder laid out as /dev and a
// folder laid out as /sys/class/tty), so that it can be checked on a tree
// made for the purpose.
std::vector<std::string> ListSerialDevicesIn(const std::string& devDir,
                                             const std::string& sysClassTtyDir);

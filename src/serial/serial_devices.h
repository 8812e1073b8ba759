#pragma once

#include <string>
#include <vector>

// The serial devices present on this machine (/dev/ttyUSB*, /dev/ttyACM*,
// and /dev/ttyS* ports that have hardware behind them), sorted by name,
// as names the port setting accepts ("ttyUSB0").
std::vector<std::string> ListSerialDevices();

#pragma once

#include <string>
#include <vector>

#include "serial/open_failure.h"

// What the system knows about who may use and who uses a device.

// The other programs that hold the device at `path` open, found the way
// fuser finds them: every open descriptor of every process this user may
// look at that refers to the same device. This program is left out.
std::vector<PortUser> FindPortUsers(const std::string& path);

// The name of the group that owns `path`, "" when unknown.
std::string DeviceGroupName(const std::string& path);

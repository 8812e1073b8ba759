#pragma once

#include <string>

// This machine's name, as the job log records the station; "" when the
// system does not tell it.
std::string HostName();

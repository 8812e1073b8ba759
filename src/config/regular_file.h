#pragma once

#include <string>

// Settings and part database files are regular files. Devices, FIFOs and
// directories are refused: reading one could block, never end, or fail late.

enum class ReadOutcome { kRead, kMissing, kUnreadable };

// The whole content of the file; kMissing when it does not exist.
ReadOutcome ReadRegularFile(const std::string& path, std::string& content);

// Whether the file exists, is a regular file and can be opened for reading.
bool CanReadRegularFile(const std::string& path);

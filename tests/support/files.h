#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Whole files as the tests write and read them: bytes as they are, no line
// end translation.
void WriteFile(const std::string& path, const std::string& content);
// The content, or "" when the file cannot be read.
std::string ReadFile(const std::string& path);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// The lines without their line ends.
std::vector<std::string> ReadLines(const std::string& path);
// Waits (bounded) until `path` exists as a file of `size` bytes.
bool WaitForFile(const std::string& path, std::size_t size, std::chrono::milliseconds timeout);

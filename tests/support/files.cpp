/*
 * Reads and writes whole files for the tests, and polls for a file that another process is still
 * writing.
 */
#include "support/files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  // A last line without a line end still counts; an empty file gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WaitForFile(const std::string& path, std::size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::error_code error;
    // On failure file_size gives the largest value and sets `error`, so a file not there yet just
    // means another try. The size is checked before the deadline, so even a zero timeout looks
    // once.
    if (std::filesystem::file_size(path, error) == size && !error) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

/*
 * Loads a flash image from a file and keeps a dump file in step with the simulated flash.
 * WriteWhole puts a complete new file in place and keeps its descriptor; Update then patches only
 * the changed bytes through that descriptor, or calls WriteWhole when there is none yet.
 */
#include "flash_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

bool WriteAllAt(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure, or the loop could spin without progress.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

std::optional<BoardFlash> ReadFlashDump(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  BoardFlash flash;
  // A file that can't be opened reads as zero bytes, so Load refuses it like one of the wrong
  // size.
  if (!flash.Load(bytes)) return std::nullopt;
  return flash;
}

FlashDump::FlashDump(std::string path) : path_(std::move(path)) {}

FlashDump::~FlashDump() {
  if (fd_ >= 0) close(fd_);
}

bool FlashDump::WriteWhole(const BoardFlash& flash) {
  if (path_.empty()) return true;
  // A reader sees the old dump or the new one, never half of one.
  const std::string temporary = path_ + ".tmp" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const auto bytes = flash.Bytes();
  if (!WriteAllAt(fd, bytes.data(), bytes.size(), 0) || rename(temporary.c_str(), path_.c_str())) {
    close(fd);
    std::remove(temporary.c_str());
    return false;
  }
  // The old descriptor refers to the replaced file; the new one stays valid across the rename.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

void FlashDump::Update(BoardFlash& flash) {
  const std::optional<BoardFlash::Range> changed = flash.TakeChanged();
  if (!changed || path_.empty()) return;
  if (fd_ < 0) {
    WriteWhole(flash);
    return;
  }
  WriteAllAt(fd_, flash.Bytes().data() + changed->begin, changed->end - changed->begin,
             changed->begin);
}

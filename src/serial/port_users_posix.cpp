/*
 * Finds out from Linux's /proc and the group database who holds a device and which group owns it.
 * FindPortUsers walks the process folders and compares the device number behind each open
 * descriptor with that of the path, so a holder is found even if it opened the device through
 * another name or link. Failed lookups give an empty result or leave a process out.
 */
#include "serial/port_users.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Room for one group entry with its member list.
constexpr std::size_t kGroupBufferSize = 16384;

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether process `pid` has a descriptor open on the device `device`.
bool HoldsDevice(const fs::path& process, dev_t device) {
  std::error_code ec;
  // For a process whose descriptors this user may not list, or which has just ended, ec is set and
  // the loop has nothing to visit, so the process counts as not holding the device.
  for (const auto& fd : fs::directory_iterator(process / "fd", ec)) {
    struct stat target {};
    // stat follows the descriptor's link to the open file itself.
    if (::stat(fd.path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
        target.st_rdev == device) {
      return true;
    }
  }
  return false;
}

// If the process is gone by now the read fails and the name stays empty, which PortUser takes as
// unknown.
std::string CommandName(const fs::path& process) {
  std::ifstream in(process / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<PortUser> FindPortUsers(const std::string& path) {
  std::vector<PortUser> users;
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return users;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    // /proc also has entries that are not processes; skipping them here also keeps std::stoi below
    // to digits.
    if (!IsNumber(pid) || pid == self) continue;
    if (HoldsDevice(entry.path(), device.st_rdev)) {
      users.push_back({std::stoi(pid), CommandName(entry.path())});
    }
  }
  return users;
}

std::string DeviceGroupName(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "";
  group entry{};
  group* owner = nullptr;
  std::vector<char> buffer(kGroupBufferSize);
  // A group id without an entry returns 0 but leaves owner null, so both are tested.
  if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &owner) != 0 || !owner) {
    return "";
  }
  return owner->gr_name;
}

#include "serial/serial_devices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool StartsWithThenDigits(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// The kernel makes a ttyS node for every possible 8250 slot; only those
// with a device behind them and a known UART type (type 0 is "unknown")
// are real ports.
bool HasUart(const fs::path& sysTty) {
  std::error_code ec;
  if (!fs::exists(sysTty / "device", ec)) return false;
  std::ifstream typeFile(sysTty / "type");
  int type = 0;
  return static_cast<bool>(typeFile >> type) && type != 0;
}

// "ttyS2" before "ttyS10": by prefix, then by number.
bool NaturalLess(const std::string& a, const std::string& b) {
  const std::size_t da = a.find_first_of("0123456789");
  const std::size_t db = b.find_first_of("0123456789");
  const std::string pa = a.substr(0, da);
  const std::string pb = b.substr(0, db);
  if (pa != pb) return pa < pb;
  const std::string na = da == std::string::npos ? "" : a.substr(da);
  const std::string nb = db == std::string::npos ? "" : b.substr(db);
  if (na.size() != nb.size()) return na.size() < nb.size();
  return na < nb;
}

}  // namespace

std::vector<std::string> ListSerialDevicesIn(const std::string& devDir,
                                             const std::string& sysClassTtyDir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(devDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (StartsWithThenDigits(name, "ttyUSB") || StartsWithThenDigits(name, "ttyACM") ||
        (StartsWithThenDigits(name, "ttyS") && HasUart(fs::path(sysClassTtyDir) / name))) {
      found.push_back(name);
    }
  }
  std::sort(found.begin(), found.end(), NaturalLess);
  return found;
}

std::vector<std::string> ListSerialDevices() {
  return ListSerialDevicesIn("/dev", "/sys/class/tty");
}

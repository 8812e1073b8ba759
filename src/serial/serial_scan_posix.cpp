#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "serial/serial_scan.h"

// The serial ports as Linux shows them: device nodes under /dev, what the
// kernel knows of each under /sys/class/tty, stable names under
// /dev/serial/by-id.

namespace {

namespace fs = std::filesystem;

bool StartsWithThenDigits(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// A one-line sysfs attribute without its line break; "" when absent.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string value;
  std::getline(in, value);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) {
    value.pop_back();
  }
  return value;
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

// Whether the terminal `name` is a serial port: adapters by their names
// (also where sysfs is not mounted), ttyS by its UART, any other terminal
// when a driver made it (virtual consoles and ptys have no device).
bool IsSerialPort(const std::string& name, const fs::path& sysTty) {
  if (StartsWithThenDigits(name, "ttyUSB") || StartsWithThenDigits(name, "ttyACM")) return true;
  if (StartsWithThenDigits(name, "ttyS")) return HasUart(sysTty);
  std::error_code ec;
  return fs::exists(sysTty / "device", ec);
}

// Fills the USB fields from the USB device above the terminal's device:
// the first folder up the tree that has an idVendor.
void ReadUsbData(const fs::path& device, const fs::path& sysRoot, SerialPortInfo& port) {
  std::error_code ec;
  fs::path folder = fs::canonical(device, ec);
  if (ec) return;
  const std::string stop = fs::weakly_canonical(sysRoot, ec).string();
  while (folder.has_relative_path() && folder.string().size() > stop.size()) {
    if (fs::exists(folder / "idVendor", ec)) {
      port.usb = true;
      port.vendorId = ReadAttribute(folder / "idVendor");
      port.productId = ReadAttribute(folder / "idProduct");
      port.manufacturer = ReadAttribute(folder / "manufacturer");
      port.product = ReadAttribute(folder / "product");
      port.serialNumber = ReadAttribute(folder / "serial");
      return;
    }
    folder = folder.parent_path();
  }
}

// Terminal name -> its link name in /dev/serial/by-id.
std::map<std::string, std::string> ReadByIdLinks(const fs::path& byIdDir) {
  std::map<std::string, std::string> links;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(byIdDir, ec)) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (ec) continue;
    links.emplace(target.filename().string(), entry.path().filename().string());
  }
  return links;
}

}  // namespace

std::vector<SerialPortInfo> ScanSerialPorts(const std::string& root) {
  const fs::path base(root);
  const fs::path devDir = base / "dev";
  const fs::path sysRoot = base / "sys";
  const fs::path sysClassTty = sysRoot / "class" / "tty";
  const std::map<std::string, std::string> byId = ReadByIdLinks(base / "dev" / "serial" / "by-id");

  std::vector<SerialPortInfo> ports;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(devDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, 3, "tty") != 0) continue;
    const fs::path sysTty = sysClassTty / name;
    if (!IsSerialPort(name, sysTty)) continue;

    SerialPortInfo port;
    port.name = name;
    port.devicePath = "/dev/" + name;
    if (const auto link = byId.find(name); link != byId.end()) port.byIdName = link->second;
    std::error_code linkError;
    const fs::path driver = fs::read_symlink(sysTty / "device" / "driver", linkError);
    if (!linkError) port.driver = driver.filename().string();
    ReadUsbData(sysTty / "device", sysRoot, port);
    ports.push_back(std::move(port));
  }
  return ports;
}

std::string StableNamePath(const std::string& name, const std::string& root) {
  std::error_code ec;
  const fs::path link = fs::path(root) / "dev" / "serial" / "by-id" / name;
  if (!fs::is_symlink(link, ec)) return {};
  return std::string(kByIdFolder) + "/" + name;
}

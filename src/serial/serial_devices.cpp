#include "serial/serial_devices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "serial/serial_port.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kByIdFolder = "/dev/serial/by-id";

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

std::string JoinPorts(const std::vector<SerialPortInfo>& ports) {
  std::string text;
  for (const SerialPortInfo& port : ports) {
    if (!text.empty()) text += ", ";
    text += port.devicePath;
    const std::string description = port.Description();
    if (!description.empty()) text += " (" + description + ")";
  }
  return text;
}

}  // namespace

std::string SerialPortInfo::ByIdPath() const {
  return byIdName.empty() ? std::string() : std::string(kByIdFolder) + "/" + byIdName;
}

std::string SerialPortInfo::Description() const {
  std::string label = manufacturer;
  if (!product.empty()) label += (label.empty() ? "" : " ") + product;
  std::vector<std::string> details;
  if (usb && !vendorId.empty()) details.push_back(vendorId + ":" + productId);
  if (!serialNumber.empty()) details.push_back("serial " + serialNumber);
  if (!driver.empty()) details.push_back(driver);
  std::string joined;
  for (const std::string& detail : details) joined += (joined.empty() ? "" : ", ") + detail;
  if (label.empty()) return joined;
  return joined.empty() ? label : label + " (" + joined + ")";
}

std::vector<SerialPortInfo> ListSerialPorts(const std::string& root) {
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
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return NaturalLess(a.name, b.name);
  });
  return ports;
}

std::vector<std::string> ListSerialDevices() {
  std::vector<std::string> names;
  for (const SerialPortInfo& port : ListSerialPorts()) names.push_back(port.name);
  return names;
}

PortChoice ResolvePort(const std::string& value, const std::string& root) {
  if (value.empty()) return {"", "no port named"};
  if (value == kAutoPort) {
    std::vector<SerialPortInfo> all = ListSerialPorts(root);
    std::vector<SerialPortInfo> usb;
    std::copy_if(all.begin(), all.end(), std::back_inserter(usb),
                 [](const SerialPortInfo& port) { return port.usb; });
    if (usb.size() == 1) {
      const SerialPortInfo& port = usb.front();
      return {port.byIdName.empty() ? port.devicePath : port.ByIdPath(), ""};
    }
    if (usb.empty()) {
      return {"", all.empty() ? "no USB serial port found, and no other serial port"
                              : "no USB serial port found; other serial ports: " + JoinPorts(all)};
    }
    return {"", "several USB serial ports, name one with --port: " + JoinPorts(usb)};
  }
  if (value.find('/') == std::string::npos) {
    std::error_code ec;
    const fs::path link = fs::path(root) / "dev" / "serial" / "by-id" / value;
    if (fs::is_symlink(link, ec)) return {std::string(kByIdFolder) + "/" + value, ""};
  }
  return {MapPortName(value), ""};
}

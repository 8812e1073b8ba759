/*
 * Lists the machine's serial ports in natural order and turns a port setting into a path to open.
 * ScanSerialPorts supplies the raw entries, ListSerialPorts sorts them, and the other functions
 * work from that list. ResolvePort returns either a path or an error text for the user, and its
 * automatic choice succeeds only when exactly one USB port is present.
 */
#include "serial/serial_devices.h"

#include <algorithm>

#include "serial/serial_port.h"
#include "serial/serial_scan.h"

namespace {

// "ttyS2" before "ttyS10": by prefix, then by number.
bool NaturalLess(const std::string& a, const std::string& b) {
  const std::size_t da = a.find_first_of("0123456789");
  const std::size_t db = b.find_first_of("0123456789");
  // With no digit in the name the position is npos, and substr then takes the whole name as
  // prefix.
  const std::string pa = a.substr(0, da);
  const std::string pb = b.substr(0, db);
  if (pa != pb) return pa < pb;
  // The test for npos is needed because substr throws when it is asked to start there.
  const std::string na = da == std::string::npos ? "" : a.substr(da);
  const std::string nb = db == std::string::npos ? "" : b.substr(db);
  // The shorter tail sorts first, so "2" comes before "10"; tails of equal length compare
  // correctly as text. This avoids converting to a number, which could overflow.
  if (na.size() != nb.size()) return na.size() < nb.size();
  return na < nb;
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
  // Without a by-id name the result is empty rather than the bare folder.
  return byIdName.empty() ? std::string() : std::string(kByIdFolder) + "/" + byIdName;
}

// With all fields set this gives "Maker Cable (1234:5678, serial A1, cdc_acm)". If only the label
// or only the details are known, that part stands alone without brackets, and with neither the
// result is empty, which callers test for.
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
  std::vector<SerialPortInfo> ports = ScanSerialPorts(root);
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
    // The full list is kept beside the USB one so that the error can name the other ports to
    // choose from.
    std::vector<SerialPortInfo> all = ListSerialPorts(root);
    std::vector<SerialPortInfo> usb;
    std::copy_if(all.begin(), all.end(), std::back_inserter(usb),
                 [](const SerialPortInfo& port) { return port.usb; });
    if (usb.size() == 1) {
      const SerialPortInfo& port = usb.front();
      // The by-id path is preferred because it follows the adapter, while a name such as ttyUSB0
      // can change when it is plugged in again.
      return {port.byIdName.empty() ? port.devicePath : port.ByIdPath(), ""};
    }
    if (usb.empty()) {
      return {"", all.empty() ? "no USB serial port found, and no other serial port"
                              : "no USB serial port found; other serial ports: " + JoinPorts(all)};
    }
    return {"", "several USB serial ports, name one with --port: " + JoinPorts(usb)};
  }
  // A value with a slash is already a path and skips this lookup. A bare name that has no stable
  // path falls through to MapPortName, which is not a check that the port exists.
  if (value.find('/') == std::string::npos) {
    if (std::string stable = StableNamePath(value, root); !stable.empty()) return {stable, ""};
  }
  return {MapPortName(value), ""};
}

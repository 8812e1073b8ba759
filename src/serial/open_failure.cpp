/*
 * Builds the message a user sees when a serial port does not open. Text picks the wording by kind
 * and uses the fields that go with that kind. For a missing device it also scans the machine's
 * ports at that moment, so the list shows what is present when the message is made, not when the
 * open failed.
 */
#include "serial/open_failure.h"

#include "serial/serial_devices.h"

namespace {

std::string ExistingPorts() {
  const std::vector<SerialPortInfo> ports = ListSerialPorts();
  // Both results begin with a space because they are appended straight after a finished sentence.
  if (ports.empty()) return " This machine has no serial port: is the adapter plugged in?";
  std::string text = " Serial ports here:";
  for (const SerialPortInfo& port : ports) {
    text += " " + port.devicePath;
    const std::string description = port.Description();
    if (!description.empty()) text += " (" + description + ")";
    // The last port is recognised by its name, which relies on names being unique in the list; it
    // gets the full stop and the others a comma.
    text += port.name == ports.back().name ? "." : ",";
  }
  return text;
}

std::string Users(const std::vector<PortUser>& users) {
  std::string text;
  for (const PortUser& user : users) {
    if (!text.empty()) text += ", ";
    // Two holders, one of them nameless, read as "minicom (pid 812), a program (pid 90)".
    text +=
        (user.name.empty() ? "a program" : user.name) + " (pid " + std::to_string(user.pid) + ")";
  }
  return text;
}

}  // namespace

std::string OpenFailure::Text() const {
  std::string text = "Can not open COM port. " + device + ": ";
  switch (kind) {
    case OpenFailureKind::None:
      // A port that gave no reason still failed.
      return "Can not open COM port.";
    case OpenFailureKind::AlreadyOpen:
      return text + "this program has it open already.";
    case OpenFailureKind::NoSuchDevice:
      return text + "no such device." + ExistingPorts();
    case OpenFailureKind::PermissionDenied:
      if (group.empty()) return text + "permission denied. Ask the machine's owner for access.";
      // The advice includes a new login because group membership is read when a session starts.
      return text + "permission denied. The port belongs to the group " + group +
             ": join it with \"sudo adduser $USER " + group + "\", then log in again.";
    case OpenFailureKind::InUse:
      if (users.empty()) return text + "in use by another program. Close it and try again.";
      return text + "in use by " + Users(users) + ". Close it and try again.";
    case OpenFailureKind::NotSerialDevice:
      return text + "not a serial device.";
    case OpenFailureKind::BaudNotSupported:
      return text + "the baud rate \"" + baud +
             "\" is not one this system can set; use a standard rate such as 9600 or 115200.";
    case OpenFailureKind::SystemError:
      return text + systemText + ".";
  }
  // Reached only if kind holds a value outside the enumerators, since each case returns.
  return text;
}

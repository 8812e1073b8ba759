#pragma once

#include <string>
#include <vector>

// Why a serial port would not open, in terms that do not depend on the
// platform; each platform's port fills it in.
enum class OpenFailureKind {
  None,
  AlreadyOpen,       // this port object already holds a port
  NoSuchDevice,      // nothing by that name (or the device is gone)
  PermissionDenied,  // the user may not open it
  InUse,             // another program holds it (locked or not)
  NotSerialDevice,   // a file or device that is no serial line
  BaudNotSupported,  // the rate is not one the system can set
  SystemError,       // anything else the system refused
};

// A program that holds a port open.
struct PortUser {
  int pid = 0;
  std::string name;  // its command name, "" when unknown
};

struct OpenFailure {
  OpenFailureKind kind = OpenFailureKind::None;
  std::string device;           // the path (or name) tried
  std::string baud;             // BaudNotSupported: the rate asked for
  std::string group;            // PermissionDenied: the device's group, "" when unknown
  std::vector<PortUser> users;  // InUse: the programs found holding it
  std::string systemText;       // SystemError: the system's words

  // The message for the user: "Can not open COM port.", then the device,
  // the reason and what to do about it. NoSuchDevice lists the serial
  // ports this machine has. Without a reason, "Can not open COM port."
  // alone.
  std::string Text() const;
};

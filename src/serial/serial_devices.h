#pragma once

#include <string>
#include <vector>

// One serial port of this machine, as the system describes it. Paths are
// the ones a program opens ("/dev/ttyUSB0"), whatever root folder the list
// was read from.
struct SerialPortInfo {
  std::string name;        // "ttyUSB0": the short name a port setting accepts
  std::string devicePath;  // "/dev/ttyUSB0"
  std::string byIdName;    // its stable name in /dev/serial/by-id, "" when it has none
  std::string driver;      // "ftdi_sio", "cdc_acm", "serial8250"; "" when unknown
  // A USB device: the fields below come from it. Windows tells only that the
  // port's driver is not the built-in UART's, and leaves the fields empty.
  bool usb = false;
  std::string vendorId;   // "0403": four hexadecimal digits
  std::string productId;  // "6001"
  std::string manufacturer;
  std::string product;
  std::string serialNumber;

  // "/dev/serial/by-id/NAME", or "" when the port has no stable name.
  std::string ByIdPath() const;
  // One line for a person: "FTDI FT232R USB UART (0403:6001, serial A50285BI,
  // ftdi_sio)", or the driver alone for a port without USB data.
  std::string Description() const;
};

// The serial ports present under `root` ("/" for this machine; a test names
// a tree laid out as /dev and /sys/class/tty): USB and ACM adapters, ttyS
// ports that have a UART behind them, and other terminals that a device
// driver made. Windows lists the ports its drivers entered in the registry
// ("COM3", driver "\Device\VCP0"). Sorted by name, "ttyS2" before "ttyS10".
std::vector<SerialPortInfo> ListSerialPorts(const std::string& root = "/");

// The short names of ListSerialPorts("/"), for lists that show names only.
std::vector<std::string> ListSerialDevices();

// What a port value names. On success `devicePath` is the path to open and
// `error` is empty; otherwise `error` is one line that says why (and, for
// "auto", which ports there are).
struct PortChoice {
  std::string devicePath;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Accepts a device path (anything with a "/"), a name in /dev/serial/by-id,
// a short name ("ttyUSB0"), "COMn" (/dev/ttyS(n-1)), or "auto": the one USB
// serial port present. Only "auto" looks at which ports exist; a path that
// does not exist is left for the open to report.
PortChoice ResolvePort(const std::string& value, const std::string& root = "/");

// The value that asks for the one USB serial port present.
inline constexpr const char* kAutoPort = "auto";

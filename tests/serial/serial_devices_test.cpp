#include "serial/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A root folder laid out as this machine's /dev and /sys, with the links
// the kernel and udev make.
class SerialDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.File("dev"));
    fs::create_directories(dir_.File("sys/class/tty"));
  }
  void Node(const std::string& name) { std::ofstream(dir_.File("dev/" + name)); }
  void Attribute(const fs::path& file, const std::string& value) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << value << "\n";
  }
  // The /sys/class/tty entry of `name`, a link to its folder under devices/
  // as the kernel makes it; `device` is the folder of the device behind it
  // (relative to sys/devices), "" for a terminal without one.
  void TtyEntry(const std::string& name, const std::string& device, const std::string& driver) {
    const fs::path devices = dir_.File("sys/devices");
    const fs::path ttyFolder =
        device.empty() ? devices / "virtual/tty" / name : devices / device / "tty" / name;
    fs::create_directories(ttyFolder);
    if (!device.empty()) {
      fs::create_symlink(fs::relative(devices / device, ttyFolder), ttyFolder / "device");
      if (!driver.empty()) {
        const fs::path drivers = dir_.File("sys/bus/drivers/" + driver);
        fs::create_directories(drivers);
        fs::create_symlink(fs::relative(drivers, devices / device), devices / device / "driver");
      }
    }
    fs::create_symlink(fs::relative(ttyFolder, dir_.File("sys/class/tty")),
                       dir_.File("sys/class/tty/" + name));
  }
  // A USB device folder with the attributes the kernel reads from it.
  void UsbDevice(const std::string& folder, const std::string& vendor, const std::string& product,
                 const std::string& manufacturer, const std::string& productName,
                 const std::string& serial) {
    const fs::path usb = dir_.File("sys/devices/" + folder);
    Attribute(usb / "idVendor", vendor);
    Attribute(usb / "idProduct", product);
    if (!manufacturer.empty()) Attribute(usb / "manufacturer", manufacturer);
    if (!productName.empty()) Attribute(usb / "product", productName);
    if (!serial.empty()) Attribute(usb / "serial", serial);
  }
  void ById(const std::string& link, const std::string& name) {
    fs::create_directories(dir_.File("dev/serial/by-id"));
    fs::create_symlink("../../" + name, dir_.File("dev/serial/by-id/" + link));
  }
  // A ttyS slot: with or without a UART behind it.
  void Uart(const std::string& name, bool device, const char* type) {
    Node(name);
    TtyEntry(name, device ? "platform/serial8250/" + name : "", device ? "serial8250" : "");
    Attribute(dir_.File("sys/class/tty/" + name + "/type"), type);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const SerialPortInfo& port : ListSerialPorts(dir_.Path())) names.push_back(port.name);
    return names;
  }

  TempDir dir_;
};

TEST_F(SerialDevicesTest, ListsAdaptersAndOnlyTheUartsThatExist) {
  for (const char* name : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0", "tty0", "tty", "ttyUSB",
                           "ttyUSBx", "console", "ttyprintk"}) {
    Node(name);
  }
  TtyEntry("tty0", "", "");       // a virtual console
  TtyEntry("ttyprintk", "", "");  // a kernel log terminal
  Uart("ttyS0", true, "4");       // a 16550A
  Uart("ttyS1", true, "0");       // a slot with an unknown (absent) UART
  Uart("ttyS2", false, "4");      // no device behind it
  Uart("ttyS10", true, "1");
  Node("ttyAMA0");  // a board's own UART: a driver made it
  TtyEntry("ttyAMA0", "platform/fe201000.serial", "uart-pl011");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ttyACM0", "ttyAMA0", "ttyS0", "ttyS10", "ttyUSB0",
                                               "ttyUSB2", "ttyUSB10"}));
}

TEST_F(SerialDevicesTest, MissingFoldersGiveAnEmptyList) {
  EXPECT_TRUE(ListSerialPorts(dir_.File("none")).empty());
  Node("ttyS0");
  EXPECT_TRUE(Names().empty()) << "a ttyS node without sysfs entry counted as a port";
}

// An FTDI adapter (usb-serial: the USB device two folders up), a CDC ACM
// board (the interface right below the USB device) without a serial number,
// and a plain UART without USB data.
TEST_F(SerialDevicesTest, DescribesEachPortFromSysfsAndByIdLinks) {
  const std::string ftdi = "pci0000:00/0000:00:14.0/usb1/1-2";
  UsbDevice(ftdi, "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
  Node("ttyUSB0");
  TtyEntry("ttyUSB0", ftdi + "/1-2:1.0/ttyUSB0", "ftdi_sio");
  ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");

  const std::string acm = "pci0000:00/0000:00:14.0/usb1/1-3";
  UsbDevice(acm, "2e8a", "000a", "", "Pico", "");
  Node("ttyACM0");
  TtyEntry("ttyACM0", acm + "/1-3:1.0", "cdc_acm");

  Uart("ttyS0", true, "4");

  const std::vector<SerialPortInfo> ports = ListSerialPorts(dir_.Path());
  ASSERT_EQ(ports.size(), 3u);
  const SerialPortInfo& a = ports[0];
  EXPECT_EQ(a.name, "ttyACM0");
  EXPECT_EQ(a.devicePath, "/dev/ttyACM0");
  EXPECT_TRUE(a.usb);
  EXPECT_EQ(a.driver, "cdc_acm");
  EXPECT_EQ(a.vendorId + ":" + a.productId, "2e8a:000a");
  EXPECT_EQ(a.manufacturer, "");
  EXPECT_EQ(a.product, "Pico");
  EXPECT_EQ(a.serialNumber, "");
  EXPECT_EQ(a.byIdName, "");
  EXPECT_EQ(a.ByIdPath(), "");
  EXPECT_EQ(a.Description(), "Pico (2e8a:000a, cdc_acm)");

  const SerialPortInfo& s = ports[1];
  EXPECT_EQ(s.name, "ttyS0");
  EXPECT_FALSE(s.usb);
  EXPECT_EQ(s.driver, "serial8250");
  EXPECT_EQ(s.vendorId, "");
  EXPECT_EQ(s.Description(), "serial8250");

  const SerialPortInfo& u = ports[2];
  EXPECT_EQ(u.name, "ttyUSB0");
  EXPECT_EQ(u.devicePath, "/dev/ttyUSB0");
  EXPECT_TRUE(u.usb);
  EXPECT_EQ(u.driver, "ftdi_sio");
  EXPECT_EQ(u.vendorId, "0403");
  EXPECT_EQ(u.productId, "6001");
  EXPECT_EQ(u.manufacturer, "FTDI");
  EXPECT_EQ(u.product, "FT232R USB UART");
  EXPECT_EQ(u.serialNumber, "A50285BI");
  EXPECT_EQ(u.byIdName, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  EXPECT_EQ(u.ByIdPath(), "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  EXPECT_EQ(u.Description(), "FTDI FT232R USB UART (0403:6001, serial A50285BI, ftdi_sio)");
}

TEST_F(SerialDevicesTest, ResolvesEveryFormOfPortValue) {
  const std::string ftdi = "pci0000:00/usb1/1-2";
  UsbDevice(ftdi, "0403", "6001", "FTDI", "FT232R", "A5");
  Node("ttyUSB0");
  TtyEntry("ttyUSB0", ftdi + "/1-2:1.0/ttyUSB0", "ftdi_sio");
  ById("usb-FTDI_FT232R_A5-if00-port0", "ttyUSB0");
  Uart("ttyS0", true, "4");

  const struct {
    const char* value;
    const char* path;
  } cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"./my-pty", "./my-pty"},
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"ttyUSB7", "/dev/ttyUSB7"},  // absent: the open says so, with the ports there are
      {"COM1", "/dev/ttyS0"},
      {"com12", "/dev/ttyS11"},
      {"usb-FTDI_FT232R_A5-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R_A5-if00-port0"},
      {"auto", "/dev/serial/by-id/usb-FTDI_FT232R_A5-if00-port0"},
  };
  for (const auto& c : cases) {
    const PortChoice choice = ResolvePort(c.value, dir_.Path());
    EXPECT_TRUE(choice.ok()) << c.value << ": " << choice.error;
    EXPECT_EQ(choice.devicePath, c.path) << c.value;
  }
  EXPECT_FALSE(ResolvePort("", dir_.Path()).ok());
}

TEST_F(SerialDevicesTest, AutoNeedsExactlyOneUsbPortAndListsThemOtherwise) {
  Uart("ttyS0", true, "4");
  const PortChoice none = ResolvePort("auto", dir_.Path());
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.error, "no USB serial port found; other serial ports: /dev/ttyS0 (serial8250)");

  // Without a by-id link "auto" gives the device path.
  UsbDevice("usb1/1-3", "2e8a", "000a", "", "Pico", "");
  Node("ttyACM0");
  TtyEntry("ttyACM0", "usb1/1-3/1-3:1.0", "cdc_acm");
  const PortChoice one = ResolvePort("auto", dir_.Path());
  EXPECT_TRUE(one.ok()) << one.error;
  EXPECT_EQ(one.devicePath, "/dev/ttyACM0");

  UsbDevice("usb1/1-2", "0403", "6001", "FTDI", "FT232R", "A5");
  Node("ttyUSB0");
  TtyEntry("ttyUSB0", "usb1/1-2/1-2:1.0/ttyUSB0", "ftdi_sio");
  const PortChoice two = ResolvePort("auto", dir_.Path());
  EXPECT_FALSE(two.ok());
  EXPECT_EQ(two.error,
            "several USB serial ports, name one with --port: /dev/ttyACM0 (Pico (2e8a:000a, "
            "cdc_acm)), /dev/ttyUSB0 (FTDI FT232R (0403:6001, serial A5, ftdi_sio))");

  EXPECT_EQ(ResolvePort("auto", dir_.File("none")).error,
            "no USB serial port found, and no other serial port");
}

}  // namespace

#include "serial/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "serial/test_support.h"

namespace {

namespace fs = std::filesystem;

// A device folder and a /sys/class/tty look-alike.
class SerialDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.File("dev"));
    fs::create_directories(dir_.File("sys"));
  }
  void Node(const std::string& name) { std::ofstream(dir_.File("dev/" + name)); }
  // A ttyS slot: with or without a device behind it, and its UART type.
  void Slot(const std::string& name, bool device, const char* type) {
    const fs::path sys = dir_.File("sys/" + name);
    fs::create_directories(sys);
    if (device) fs::create_directories(sys / "device");
    std::ofstream(sys / "type") << type << "\n";
  }
  std::vector<std::string> List() {
    return ListSerialDevicesIn(dir_.File("dev"), dir_.File("sys"));
  }

  TempDir dir_;
};

TEST_F(SerialDevicesTest, ListsAdaptersAndOnlyTheUartsThatExist) {
  for (const char* name : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2",
                           "ttyS10", "tty0", "tty", "ttyUSB", "ttyUSBx", "console", "ttyprintk"}) {
    Node(name);
  }
  Slot("ttyS0", true, "4");   // a 16550A
  Slot("ttyS1", true, "0");   // a slot with an unknown (absent) UART
  Slot("ttyS2", false, "4");  // no device behind it
  Slot("ttyS10", true, "1");
  EXPECT_EQ(List(), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS10", "ttyUSB0", "ttyUSB2",
                                              "ttyUSB10"}));
}

TEST_F(SerialDevicesTest, MissingFoldersGiveAnEmptyList) {
  EXPECT_TRUE(ListSerialDevicesIn(dir_.File("none"), dir_.File("none")).empty());
  Node("ttyS0");
  EXPECT_TRUE(List().empty()) << "a ttyS node without sysfs entry counted as a port";
}

}  // namespace

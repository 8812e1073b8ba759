#pragma once

// Control ids of the windows. Each control carries its id as its object
// name (ControlName), which is how tests find it.

#include <QString>

// Main window.
inline constexpr int IDC_FLASH = 1000;
inline constexpr int IDC_EXIT = 1001;
inline constexpr int IDC_START = 1002;
inline constexpr int IDC_STOP = 1003;
inline constexpr int IDC_RESET = 1007;
inline constexpr int IDC_STATUS_LIST = 1024;
inline constexpr int IDC_BROWSE = 1025;
inline constexpr int IDC_FILE_BOX = 1026;
inline constexpr int IDC_PROGRESS = 1028;
inline constexpr int IDC_CONFIGURE = 1029;

// Comms and Commands pages.
inline constexpr int IDC_MASS_ERASE = 1040;
inline constexpr int IDC_PROGRAM = 1041;
inline constexpr int IDC_VERIFY = 1042;
inline constexpr int IDC_AUTORUN = 1043;
inline constexpr int IDC_PACK = 1044;
inline constexpr int IDC_ONLY_CHANGED = 1045;
inline constexpr int IDC_WATCH = 1046;
inline constexpr int IDC_BAUD_LIST = 1047;
inline constexpr int IDC_PORT_LIST = 1048;
inline constexpr int IDC_LOAD_ADDRESS = 1076;
// The Commands page's production records.
inline constexpr int IDC_LOG_FILE = 1070;
inline constexpr int IDC_LOG_BROWSE = 1071;
inline constexpr int IDC_SERIAL_ADDRESS = 1072;
inline constexpr int IDC_SERIAL_COUNTER = 1073;
inline constexpr int IDC_SERIAL_BROWSE = 1074;
inline constexpr int IDC_SERIAL_FORMAT = 1075;

// Protection page.
inline constexpr int IDC_PROT_ALL = 1049;
inline constexpr int IDC_PROT_NONE = 1050;
inline constexpr int IDC_PROT_LIST = 1053;
inline constexpr int IDC_PROT_KEY = 1055;

// Parts page.
inline constexpr int IDC_PART_LIST = 1060;
inline constexpr int IDC_ROM_START = 1061;
inline constexpr int IDC_ROM_END = 1062;
inline constexpr int IDC_KERNEL_START = 1063;
inline constexpr int IDC_KERNEL_END = 1064;

inline QString ControlName(int id) {
  return QString::number(id);
}

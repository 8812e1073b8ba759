#include "config/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct CommandLineCase {
  const char* line;
  std::optional<std::string> settingsPath;  // nullopt: the default file
  std::vector<std::string> writes;          // "[section] key=value"
  bool unattended;
  // The token the line is refused for; nullopt when it is fine.
  std::optional<std::string> notAnOption = std::nullopt;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << '\'' << c.line << '\'';
}

std::vector<std::string> Describe(const std::vector<SettingWrite>& writes) {
  std::vector<std::string> out;
  out.reserve(writes.size());
  for (const auto& w : writes) out.push_back("[" + w.section + "] " + w.key + "=" + w.value);
  return out;
}

const CommandLineCase kCases[] = {
    // Settings name.
    {"", std::nullopt, {}, false},
    // A one-character line names no settings file, and is no option.
    {"x", std::nullopt, {}, false, "x"},
    {"ab", "ab.ini", {}, false},
    {"abc", "abc.ini", {}, false},
    {"board", "board.ini", {}, false},
    {"board.ini", "board.ini", {}, false},
    {"board.INI", "board.INI.ini", {}, false},
    {"a.ini.ini", "a.ini.ini.ini", {}, false},
    {"board.ini.bak", "board.ini.bak.ini", {}, false},
    {"/etc/pelwick/lab.ini cp=COM2", "/etc/pelwick/lab.ini", {"[Coms] Port=COM2"}, false},
    {"board cp=COM3", "board.ini", {"[Coms] Port=COM3"}, false},
    {"\"my board.ini\" cp=COM4", "my board.ini", {"[Coms] Port=COM4"}, false},
    // No closing quote: the name keeps its quote and ends at the blank; the
    // rest is no option.
    {"\"my board cp=COM4", std::nullopt, {}, false, "board"},
    // A line that begins with a blank names no file.
    {" cp=COM3", std::nullopt, {"[Coms] Port=COM3"}, false},
    {"cp=COM3 fe=y", std::nullopt, {"[Coms] Port=COM3", "[Flash] MassErase=Yes"}, false},

    // Yes/No values: n..., 0, false and off in any letter case are No.
    {"fe=N", std::nullopt, {"[Flash] MassErase=No"}, false},
    {"fe=no", std::nullopt, {"[Flash] MassErase=No"}, false},
    {"fe=0 fp=false fv=off fh=OFF rr=False",
     std::nullopt,
     {"[Flash] MassErase=No", "[Flash] Program=No", "[Flash] Verify=No", "[Flash] Protect=No",
      "[Run] Autorun=No"},
     false},
    {"fe=", std::nullopt, {"[Flash] MassErase=Yes"}, false},
    {"fe=y", std::nullopt, {"[Flash] MassErase=Yes"}, false},
    {"fe=1", std::nullopt, {"[Flash] MassErase=Yes"}, false},
    {"fe=00 fp=offline fv=on",
     std::nullopt,
     {"[Flash] MassErase=Yes", "[Flash] Program=Yes", "[Flash] Verify=Yes"},
     false},
    {"fv=Y rr=yes fh=NO fp=No",
     std::nullopt,
     {"[Flash] Verify=Yes", "[Run] Autorun=Yes", "[Flash] Protect=No", "[Flash] Program=No"},
     false},

    // A lower-cased option lower-cases its own value only.
    {"fe=y ap=TOLM3107", std::nullopt, {"[Flash] MassErase=Yes", "[pelwick] Part=TOLM3107"}, false},
    {"ap=TOLM3107 fe=y", std::nullopt, {"[pelwick] Part=TOLM3107", "[Flash] MassErase=Yes"}, false},
    {"fv=y cp=/dev/serial/by-id/usb-FTDI_X cb=115200 fk=A7F ap=TOLM3101",
     std::nullopt,
     {"[Flash] Verify=Yes", "[Coms] Port=/dev/serial/by-id/usb-FTDI_X", "[Coms] Baud=115200",
      "[Flash] Key0=a7f", "[pelwick] Part=TOLM3101"},
     false},
    {"cp=COM3 fm=0x00000000000000FF cb=9600",
     std::nullopt,
     {"[Coms] Port=COM3", "[Flash] Mask=0x00000000000000ff", "[Coms] Baud=9600"},
     false},
    {"fk=A7F", std::nullopt, {"[Flash] Key0=a7f"}, false},
    {"rf=1 rr=N", std::nullopt, {"[Run] Address=1", "[Run] Autorun=No"}, false},
    // Prefixes match exactly: an upper-case one is no option.
    {"AP=X", std::nullopt, {}, false, "AP=X"},
    {"fe=y AP=X cp=COM2", std::nullopt, {}, false, "AP=X"},
    {"cp=", std::nullopt, {"[Coms] Port="}, false},
    {"cb=115200 ap=TOLM3101 cp=/dev/ttyUSB0",
     std::nullopt,
     {"[Coms] Baud=115200", "[pelwick] Part=TOLM3101", "[Coms] Port=/dev/ttyUSB0"},
     false},

    // Unattended mode.
    {"aa=n", std::nullopt, {}, false},
    {"aa=N", std::nullopt, {}, false},
    {"aa=", std::nullopt, {}, true},
    {"aa=y", std::nullopt, {}, true},
    {"aa=1", std::nullopt, {}, true},
    {"aa=0", std::nullopt, {}, false},
    {"aa=off", std::nullopt, {}, false},
    {"aa=FALSE", std::nullopt, {}, false},
    {"aa=y fe=n", std::nullopt, {"[Flash] MassErase=No"}, true},
    // A token that is not an option refuses the line wherever it stands,
    // and nothing of the line is used.
    {"aa=y junk fe=y", std::nullopt, {}, false, "junk"},
    {"board fe=y junk fp=n", std::nullopt, {}, false, "junk"},
    {"board cp=COM3 zz=1", std::nullopt, {}, false, "zz=1"},
    {"aa=y aa=n", std::nullopt, {}, true},
    // aa=n only leaves the mode as it is; it never switches it off.
    {"aa=y cp=COM2 aa=n", std::nullopt, {"[Coms] Port=COM2"}, true},
    {"aa=n cp=COM2 aa=y", std::nullopt, {"[Coms] Port=COM2"}, true},
    {"fe=y junk aa=y", std::nullopt, {}, false, "junk"},
    {"board aa=y cp=COM9", "board.ini", {"[Coms] Port=COM9"}, true},

    // The file option.
    {"af=file.hex cp=COM1", std::nullopt, {"[pelwick] File=file.hex", "[Coms] Port=COM1"}, false},
    {"af=\"/tmp/my file.hex\" cp=COM2",
     std::nullopt,
     {"[pelwick] File=/tmp/my file.hex", "[Coms] Port=COM2"},
     false},
    {"af=\"unterminated cp=COM1",
     std::nullopt,
     {"[pelwick] File=\"unterminated", "[Coms] Port=COM1"},
     false},
    {"af= cp=COM1", std::nullopt, {"[pelwick] File=", "[Coms] Port=COM1"}, false},
    {"af=Upper.HEX fe=y",
     std::nullopt,
     {"[pelwick] File=Upper.HEX", "[Flash] MassErase=Yes"},
     false},
    {"board af=a.hex cp=COM9", "board.ini", {"[pelwick] File=a.hex", "[Coms] Port=COM9"}, false},
    // af= is taken wherever it stands, with its quotes and its case.
    {"aa=y af=x.hex", std::nullopt, {"[pelwick] File=x.hex"}, true},
    {"cp=COM1 af=x.hex fe=y",
     std::nullopt,
     {"[Coms] Port=COM1", "[pelwick] File=x.hex", "[Flash] MassErase=Yes"},
     false},
    {"fe=y af=\"/tmp/My Dir/A.HEX\" cp=COM2",
     std::nullopt,
     {"[Flash] MassErase=Yes", "[pelwick] File=/tmp/My Dir/A.HEX", "[Coms] Port=COM2"},
     false},
    {"cp=COM1 af=\"open cb=9600",
     std::nullopt,
     {"[Coms] Port=COM1", "[pelwick] File=\"open", "[Coms] Baud=9600"},
     false},
    {"af=a.hex af=b.hex", std::nullopt, {"[pelwick] File=a.hex", "[pelwick] File=b.hex"}, false},

    // Two blanks (an empty argument) make an empty token, which is no option.
    {"cp=COM3  cb=19200", std::nullopt, {}, false, ""},
    {"board  cp=COM3", std::nullopt, {}, false, ""},
    {"cp=COM3 ", std::nullopt, {}, false, ""},
};

class CommandLineTable : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, SettingsNameWritesAndUnattendedMode) {
  const auto& c = GetParam();
  const ParsedCommandLine parsed = ParseCommandLine(c.line);
  EXPECT_EQ(parsed.settingsPath, c.settingsPath);
  EXPECT_EQ(Describe(parsed.writes), c.writes);
  EXPECT_EQ(parsed.unattended, c.unattended);
  if (!c.notAnOption) {
    EXPECT_EQ(parsed.error, "");
  } else {
    EXPECT_EQ(parsed.error, "\"" + *c.notAnOption +
                                "\" is not an option (options are af= aa= cp= cb= fe= fp= fv= fh= "
                                "rr= rf= fk= fm= ap=)");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CommandLineCase>& param) {
                           return "line" + std::to_string(param.index);
                         });

}  // namespace

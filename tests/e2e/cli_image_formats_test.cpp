// pelwick-cli takes what the compiler made: the ELF file itself, and the
// S-record, raw binary and Intel HEX files objcopy makes of it, each told
// from its content. A small Cortex-M style program is built here with the
// ARM cross compiler; its initialised data runs in RAM but is stored in
// flash behind the code, so only a reader that places segments at their
// load addresses gives the flash the other three files give.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "config/profile.h"
#include "e2e/cli_job.h"

namespace {

const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";

// The program's sources: the same files the Windows leg builds.
const std::string kProgramDir = PELWICK_SOURCE_DIR "/tests/e2e/arm-program";

// Runs a build step, the tool found on the PATH; "" when it went well,
// else what it said.
std::string Step(const std::vector<std::string>& argv) {
  std::vector<std::string> command = {"/usr/bin/env"};
  command.insert(command.end(), argv.begin(), argv.end());
  const auto run = RunProgram(command, {}, std::chrono::seconds(120));
  if (run.exitCode == 0) return "";
  std::string line;
  for (const std::string& arg : argv) line += arg + " ";
  return line + "failed: " + run.out + run.err;
}

// The program and the three files objcopy makes of it, built once for the
// suite.
class ArmProgram {
 public:
  ArmProgram() {
    const std::string objcopy = "arm-none-eabi-objcopy";
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"arm-none-eabi-gcc", "-mcpu=cortex-m0", "-mthumb", "-O1", "-nostdlib",
              "-ffreestanding", "-T", kProgramDir + "/app.ld", kProgramDir + "/app.c", "-o", Elf()},
             {objcopy, "-O", "srec", Elf(), SRecord()},
             // Gaps between sections are left erased, as in the other files.
             {objcopy, "-O", "binary", "--gap-fill", "0xff", Elf(), Binary()},
             {objcopy, "-O", "ihex", Elf(), Hex()}}) {
      error_ = Step(step);
      if (!error_.empty()) return;
    }
  }

  const std::string& Error() const { return error_; }
  std::string Elf() const { return dir_.File("app.elf"); }
  std::string SRecord() const { return dir_.File("app.srec"); }
  std::string Binary() const { return dir_.File("app.bin"); }
  std::string Hex() const { return dir_.File("app.hex"); }

 private:
  TempDir dir_;
  std::string error_;
};

class CliImageFormats : public testing::Test {
 protected:
  static void SetUpTestSuite() { program_ = std::make_unique<ArmProgram>(); }
  static void TearDownTestSuite() { program_.reset(); }

  void SetUp() override {
    ASSERT_EQ(program_->Error(), "")
        << "the ARM cross compiler is needed (scripts/install-deps.sh installs "
           "gcc-arm-none-eabi)";
  }

  static std::unique_ptr<ArmProgram> program_;
};

std::unique_ptr<ArmProgram> CliImageFormats::program_;

struct Flashed {
  Program::Result run;
  std::vector<std::uint8_t> flash;
};

Flashed FlashWith(const std::string& file, const std::vector<std::string>& extra = {}) {
  Board board;
  if (!board.Started()) return {};
  std::vector<std::string> args = {
      kCli,       "write",  file,   "--port",     board.Link(),        "--part",
      "TOLM3107", "--baud", "9600", "--settings", board.Dir() + "/run"};
  args.insert(args.end(), extra.begin(), extra.end());
  Flashed flashed{RunProgram(args, {}, std::chrono::seconds(120)), {}};
  board.Stop();
  flashed.flash = board.Dump();
  return flashed;
}

TEST_F(CliImageFormats, TheElfAndWhatObjcopyMakesOfItLeaveTheSameFlash) {
  const struct {
    std::string name;
    std::string file;
    std::vector<std::string> extra;
    std::string opening;  // the opening line up to the byte count
  } files[] = {
      {"ELF", program_->Elf(), {}, "(ELF, 2 segments): "},
      {"S-record", program_->SRecord(), {}, "(S-record): "},
      {"binary", program_->Binary(), {"--address", "0x80000"}, "(binary): "},
      {"Intel HEX", program_->Hex(), {}, "(Intel HEX): "},
  };
  const std::vector<std::uint8_t> image = ReadFileBytes(program_->Binary());
  ASSERT_GT(image.size(), 256u);
  std::vector<std::uint8_t> first;
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const Flashed flashed = FlashWith(f.file, f.extra);
    ASSERT_EQ(flashed.run.exitCode, 0) << flashed.run.out << flashed.run.err;
    char range[64];
    std::snprintf(range, sizeof range, "%zu bytes at 0x00000-0x%05zX", image.size(),
                  image.size() - 1);
    EXPECT_NE(flashed.run.out.find("file " + f.file + " " + f.opening + range), std::string::npos)
        << flashed.run.out;
    // The flash holds the program as objcopy laid it out from the load
    // addresses, data behind the code, and is erased behind it.
    ASSERT_GE(flashed.flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flashed.flash.begin()))
        << "the flash differs from the program's load image";
    EXPECT_TRUE(std::all_of(flashed.flash.begin() + static_cast<std::ptrdiff_t>(image.size()),
                            flashed.flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
    if (first.empty()) {
      first = flashed.flash;
    } else {
      EXPECT_TRUE(flashed.flash == first) << "the flash differs from the ELF file's";
    }
  }
}

TEST_F(CliImageFormats, JsonNamesTheFormat) {
  const Flashed flashed = FlashWith(program_->Elf(), {"--json"});
  ASSERT_EQ(flashed.run.exitCode, 0) << flashed.run.out << flashed.run.err;
  EXPECT_NE(flashed.run.out.find("\"format\":\"ELF\""), std::string::npos) << flashed.run.out;
}

// A file that is none of the kinds and no --address, or --address for a
// file that places itself: usage errors, nothing opened.
TEST_F(CliImageFormats, AddressIsForARawBinaryOnly) {
  const struct {
    std::string name;
    std::string file;
    std::vector<std::string> extra;
    std::string error;
  } cases[] = {
      {"BinaryWithoutAddress",
       program_->Binary(),
       {},
       "is not an Intel HEX, S-record or ELF file; for a raw binary give --address"},
      {"ElfWithAddress",
       program_->Elf(),
       {"--address", "0x80000"},
       "--address places a raw binary; " + program_->Elf() + " is an ELF file"},
      {"NotAnAddress",
       program_->Binary(),
       {"--address", "0x8000G"},
       "--address \"0x8000G\": not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    ASSERT_TRUE(board.Started());
    std::vector<std::string> args = {kCli,       "write",      c.file,
                                     "--port",   board.Link(), "--part",
                                     "TOLM3107", "--settings", board.Dir() + "/run"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto run = RunProgram(args, {}, std::chrono::seconds(60));
    board.Stop();
    EXPECT_EQ(run.exitCode, 64) << run.out << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_TRUE(board.Log().empty()) << "the board was sent packets";
  }
}

}  // namespace

namespace {

// Damaged files of every kind, in the settings-file form: each refused with
// 2 and a message that names the place, before the port is opened.
TEST_F(CliImageFormats, DamagedFilesAreRefusedBeforeThePortIsUsed) {
  const std::string elf = ReadFile(program_->Elf());
  const std::string srec = ReadFile(program_->SRecord());
  ASSERT_GT(elf.size(), 1024u);
  const std::size_t secondLine = srec.find('\n') + 1;
  const std::size_t secondEnd = srec.find_first_of("\r\n", secondLine);
  std::string badChecksum = srec;
  // The checksum's last digit, changed.
  badChecksum[secondEnd - 1] = badChecksum[secondEnd - 1] == '0' ? '1' : '0';
  const struct {
    std::string name;
    std::string content;
    std::string message;  // after the file's path
  } cases[] = {
      {"ElfHeaderCutShort", elf.substr(0, 30),
       " is cut short in its ELF header (30 bytes, a 32-bit header has 52)."},
      // The program headers follow the 52-byte header.
      {"ElfProgramHeadersPastTheEnd", elf.substr(0, 60), " has a program header table ("},
      // The segments' bytes lie behind the headers.
      {"ElfSegmentPastTheEnd", elf.substr(0, 200), ", segment 1: its "},
      {"SRecordChecksum", badChecksum, ", line 2: the checksum does not add up."},
      {"SRecordAfterS9", srec + "S107001001020304DE\n", ", line "},
      // The settings-file form's user gives a raw binary its address there.
      {"TextFile", "this is\nnot a program\n",
       " is not an Intel HEX, S-record or ELF file; for a raw binary set LoadAddress in "
       "[pelwick]."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    ASSERT_TRUE(board.Started());
    const std::string path = board.Dir() + "/damaged";
    WriteFile(path, c.content);
    const auto run = RunCli(board, path, {kUnhurriedRate});
    board.Stop();
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(path + c.message), std::string::npos) << run.err;
    EXPECT_TRUE(board.Log().empty()) << "the board was sent packets";
  }
}

// The settings-file form places a raw binary at [pelwick] LoadAddress.
TEST_F(CliImageFormats, TheSettingsFileGivesABinaryItsLoadAddress) {
  Board board;
  ASSERT_TRUE(board.Started());
  WriteFile(board.Dir() + "/run.ini", "[pelwick]\nLoadAddress=0x80000\n");
  const auto run = RunCli(board, program_->Binary(), {kUnhurriedRate});
  board.Stop();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<std::uint8_t> image = ReadFileBytes(program_->Binary());
  const std::vector<std::uint8_t> flash = board.Dump();
  ASSERT_GE(flash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

// --save stores a raw binary's --address with the file, so the
// settings-file form places the file where the flag form did; a file placed
// by its own addresses, saved later, leaves no load address behind.
TEST_F(CliImageFormats, SaveStoresTheLoadAddressWithTheFile) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string settings = board.Dir() + "/run";
  const auto save = [&](const std::string& file, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {kCli,     "write",    file,     "--port", board.Link(),
                                     "--part", "TOLM3107", "--baud", "9600",   "--settings",
                                     settings, "--save",   "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args, {}, std::chrono::seconds(60));
  };
  const auto binary = save(program_->Binary(), {"--address", "0x80000"});
  ASSERT_EQ(binary.exitCode, 0) << binary.out << binary.err;
  const auto settingsForm = RunProgram({kCli, settings}, {}, std::chrono::seconds(60));
  EXPECT_EQ(settingsForm.exitCode, 0) << settingsForm.out << settingsForm.err;

  const auto hex = save(program_->Hex(), {});
  EXPECT_EQ(hex.exitCode, 0) << hex.out << hex.err;
  EXPECT_EQ(ProfileGetString(settings + ".ini", "pelwick", "LoadAddress", "(missing)", 64), "");
  board.Stop();
  const std::vector<std::uint8_t> image = ReadFileBytes(program_->Binary());
  const std::vector<std::uint8_t> flash = board.Dump();
  ASSERT_GE(flash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

}  // namespace

namespace {

// A segment whose load address lies outside the part's flash is refused as
// a HEX record there is, with 3, before anything is erased; the message
// names the segment.
TEST_F(CliImageFormats, ASegmentOutsideTheFlashIsRefusedByName) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string moved = board.Dir() + "/moved.elf";
  ASSERT_EQ(Step({"arm-none-eabi-objcopy", "--change-section-lma", ".data+0x1000000",
                  program_->Elf(), moved}),
            "");
  const auto run = RunCli(board, moved, {kUnhurriedRate, "fv=y"});
  board.Stop();
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  // objcopy may renumber the program headers; the .data segment is the one
  // moved, and the only one outside.
  const std::size_t named = run.err.find("ELF file " + moved + ", segment ");
  ASSERT_NE(named, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(": lies outside the part's flash below its boot loader.", named),
            run.err.find_first_not_of("0123456789", named + moved.size() + 19))
      << run.err;
  EXPECT_NE(run.err.find("Wrong memory address 0x1000168 - 0x100017f"), std::string::npos)
      << run.err;
  for (const LoggedPacket& packet : board.Log()) {
    EXPECT_NE(packet.command, 'E') << "a page was erased for a refused file";
    EXPECT_NE(packet.command, 'W') << "a refused file was written";
  }
}

}  // namespace

// The flag form of pelwick-cli against the simulated board: what each
// command line prints, how it ends and what the board received.
#include <fnmatch.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "config/program_version.h"
#include "e2e/cli_job.h"
#include "serial/port_users.h"

namespace {

using namespace std::chrono_literals;

// The macro is a string literal that the preprocessor joins to the file name, so the path is fixed
// when the test is built. Other tests derive from it too: kvtchip.ini is looked up in the same
// folder, and the completion test passes this path as the command word.
const std::string kCli = PELWICK_BIN_DIR "/pelwick-cli";
// One 16-byte record at address 0. The expected outputs below are worked out from it by hand (16
// bytes at 0x00000-0x0000F, one page erased, one write packet), so a change of its length or
// address means changing those texts as well.
const std::vector<HexRec> kOnePage = {{0x0000, Pattern(16, 1)}};
// The two spaces after "Rev." are part of the answer and are compared as they stand. The
// wrong-part case spells the same text out inside its error message, so both have to change
// together.
const char* const kBoardId = "TOLM3107 Rev.  I 3";

// The newlines are dropped, and one at the very end adds no empty line: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives an empty vector, so a caller has to check for that before it uses
// front() or back().
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The arguments with the placeholders of a table filled in: @HEX the file,
// @PORT the board's terminal, @SETTINGS the run's settings name.
std::vector<std::string> Fill(const std::vector<std::string>& args, const Board& board,
                              const std::string& hex) {
  // Element 0 is the program, so argument i of the table ends up at i + 1. An empty argument list
  // therefore still gives a valid command line, the bare program.
  std::vector<std::string> filled = {kCli};
  for (std::string arg : args) {
    // The names are tried in this order on the same string, so one argument can hold several of
    // them, and the table itself stays unchanged because arg is a copy. The settings name has no
    // extension: the tests write and read the file as run.ini.
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"@HEX", hex},
                                      {"@PORT", board.Link()},
                                      {"@SETTINGS", board.Dir() + "/run"}}) {
      // The placeholder may stand anywhere in the argument, as in "file @HEX (Intel HEX): ...".
      // Just its first occurrence is replaced, so a name may appear once per argument.
      if (const auto at = arg.find(name); at != std::string::npos)
        arg.replace(at, name.size(), value);
    }
    filled.push_back(arg);
  }
  return filled;
}

// A job that reaches the board: exit status, the lines of standard output
// (in order, a trailing "*" matches any rest of the line), the start of
// standard error, and the packets the board logged.
struct JobCase {
  // Goes into SCOPED_TRACE, so a failed check tells which row it belongs to.
  const char* name;
  // Arguments for the simulated board, such as {"--drop-answer", "1"} to lose the answer to the
  // first packet. An empty list gives a board that answers normally.
  std::vector<std::string> devsim;
  // The command line without the program, which Fill puts in front.
  std::vector<std::string> args;
  int status;
  // Lines that have to appear in this order; other lines may stand between them. An empty list is
  // stricter: standard output must then be empty.
  std::vector<std::string> out;
  // A prefix of standard error, so "pelwick-cli: " alone accepts whatever message follows. An
  // empty string is stricter: standard error must then be empty.
  std::string errStart;
  std::vector<LoggedPacket> packets;
};

// "*" in a pattern stands for any text.
bool LineMatches(const std::string& line, const std::string& pattern) {
  // fnmatch returns 0 for a match and compares the whole line, so text after the pattern's end
  // needs a "*". With flags 0 a "*" also runs across slashes, which lets it cover paths. "?" and
  // "[" are special in a pattern as well.
  return fnmatch(pattern.c_str(), line.c_str(), 0) == 0;
}

// Walks the output once with a cursor that never goes back and returns the first pattern it can't
// place, or "" when each one found its line. With the lines a, b, c the patterns {a, c} give "",
// skipping b, while {c, a} give "a", because c has already moved the cursor to the end.
std::string MissingLines(const std::string& out, const std::vector<std::string>& patterns) {
  const std::vector<std::string> lines = Lines(out);
  std::size_t at = 0;
  for (const std::string& pattern : patterns) {
    while (at < lines.size() && !LineMatches(lines[at], pattern)) ++at;
    // Returning the pattern instead of a bool lets EXPECT_EQ(..., "") print the line that was
    // missed.
    if (at == lines.size()) return pattern;
    // The matched line is used up, so the same pattern listed twice needs two lines of output.
    ++at;
  }
  return "";
}

// Builds one expected log entry with its third field left empty. The answer is the logged byte in
// hex: "06" for an accepted packet, "15" for a refused one and "--" where the board's answer was
// dropped.
LoggedPacket Packet(char command, std::uint32_t address, const char* answer = "06") {
  return {command, address, "", answer};
}

// Each row runs the program once against a board of its own, then checks the exit status, both
// output streams and the packet log. The log is what proves the order of the work, since the
// printed lines alone could not show what was really sent.
TEST(CliFlags, JobsAgainstTheBoard) {
  // The rows below pick packets out of these lists by index. For the one-page file, verified holds
  // four: 0 is the page erase, 1 the write, 2 and 3 the verify packets. Another test file or job
  // shape would shift these positions.
  const std::vector<LoggedPacket> written = ExpectedPackets(kOnePage, JobShape());
  const std::vector<LoggedPacket> verified = ExpectedPackets(kOnePage, JobShape().WithVerify());
  // @PORT stays in the text here because no board exists yet. The loop fills it in once the row's
  // own board is running.
  const std::string portLine =
      "port @PORT at 115200 baud, part TOLM3107: waiting for the "
      "board's boot loader";
  // The run address tells the flags apart: --run alone sends 0, --run=0x100 sends 0x100 and
  // --reset sends 1. The lost-answer rows count packets: with --silent-from 2 the erase is
  // answered, then the write goes out three times, once and two resends, which is why standard
  // error says 2 packets resent. The wrong-part row expects an empty log, as the job ends at the
  // identification, before the first erase.
  const JobCase cases[] = {
      {"write with verify",
       {},
       {"write", "@HEX", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200", "--settings",
        "@SETTINGS"},
       0,
       {"file @HEX (Intel HEX): 16 bytes at 0x00000-0x0000F", portLine,
        std::string("board answered: ") + kBoardId, "erase: 1 pages", "write: 16 bytes",
        "verify: 1 pages", "wrote 16 bytes in * s (* kbit/s), verified"},
       "",
       verified},
      {"no verify, run at an address",
       {},
       {"write", "@HEX", "-p", "@PORT", "--part=TOLM3107", "-b", "115200", "--no-verify",
        "--run=0x100", "--settings", "@SETTINGS"},
       0,
       {"wrote 16 bytes in * s (* kbit/s), not verified, program started"},
       "",
       ExpectedPackets(kOnePage, JobShape().WithRun(0x100))},
      {"reset after writing",
       {},
       {"write", "@HEX", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200", "--reset",
        "--settings", "@SETTINGS"},
       0,
       {"wrote 16 bytes in *, verified, program started"},
       "",
       ExpectedPackets(kOnePage, JobShape().WithVerify().WithRun(1))},
      {"quiet prints nothing",
       {},
       {"write", "@HEX", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200", "-q",
        "--settings", "@SETTINGS"},
       0,
       {},
       "",
       verified},
      {"verbose shows each packet",
       {},
       {"write", "@HEX", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200", "-v",
        "--settings", "@SETTINGS"},
       0,
       {"  packet E 0x00000 1 bytes: accepted", "  packet W 0x00000 16 bytes: accepted",
        "  packet V *", "wrote 16 bytes in *"},
       "",
       verified},
      {"wrong part",
       {},
       {"write", "@HEX", "--port", "@PORT", "--part", "TOLM3101", "--baud", "115200", "--settings",
        "@SETTINGS"},
       6,
       {"port * part TOLM3101: waiting for the board's boot loader"},
       "pelwick-cli: Incorrect part detected: the board is not a TOLM3101 but answered \"TOLM3107 "
       "Rev.  I 3\". Name the board's part for the job, or connect the board the job is for.\n",
       {}},
      {"write refused",
       {"--refuse", "W:1"},
       {"write", "@HEX", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200", "--settings",
        "@SETTINGS"},
       7,
       {"erase: 1 pages", "write: 16 bytes"},
       "pelwick-cli: ",
       {written[0], Packet('W', 0, "15")}},
      // Run comes last: after the power cycle, the erase, the write and the
      // verify, not straight after the mass erase.
      {"mass erase, write and run",
       {},
       {"write", "@HEX", "--mass-erase", "--run", "--port", "@PORT", "--part", "TOLM3107", "--baud",
        "115200", "--settings", "@SETTINGS"},
       0,
       {"mass-erase: the whole flash",
        "mass erase done: cycle the board's power; waiting for its boot loader",
        std::string("board answered: ") + kBoardId, "erase: 1 pages", "write: 16 bytes",
        "verify: 1 pages", "wrote 16 bytes in * s (* kbit/s), verified, program started"},
       "",
       [] {
         // The list is built in a lambda that is called on the spot, since the row needs an
         // expression. The mass erase comes first, followed by the complete packets of an ordinary
         // job, which include a page erase of their own even though the flash has just been
         // cleared.
         std::vector<LoggedPacket> packets = {{'E', 0, "00", "06"}};
         for (const LoggedPacket& p : ExpectedPackets(kOnePage, JobShape().WithVerify().WithRun(0)))
           packets.push_back(p);
         return packets;
       }()},
      {"mass erase",
       {},
       {"erase", "--mass", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200",
        "--settings", "@SETTINGS"},
       0,
       {"mass-erase: the whole flash",
        "erased the whole flash in * s; cycle the board's power "
        "before writing"},
       "",
       {Packet('E', 0)}},
      // Resent twice at most unless --retries says otherwise; a line that
      // needed it is told on standard error in every mode.
      {"mass erase, its lost answer resent",
       {"--drop-answer", "1"},
       {"erase", "--mass", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200",
        "--settings", "@SETTINGS"},
       0,
       {"mass-erase: the whole flash",
        "erased the whole flash in * s; cycle the board's power "
        "before writing"},
       "pelwick-cli: 1 packet resent: the line dropped answers\n",
       {Packet('E', 0, "--"), Packet('E', 0)}},
      {"mass erase, its lost answer not resent with --retries 0",
       {"--drop-answer", "1"},
       {"erase", "--mass", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200",
        "--settings", "@SETTINGS", "--retries", "0"},
       5,
       {"mass-erase: the whole flash"},
       "pelwick-cli: ",
       {Packet('E', 0, "--")}},
      {"quiet, a lost answer resent",
       {"--drop-answer", "2"},
       {"write", "@HEX", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200", "--settings",
        "@SETTINGS", "-q"},
       0,
       {},
       "pelwick-cli: 1 packet resent: the line dropped answers\n",
       {verified[0], Packet('W', 0, "--"), verified[1], verified[2], verified[3]}},
      {"quiet, a board that stops answering",
       {"--silent-from", "2"},
       {"write", "@HEX", "--port", "@PORT", "--part", "TOLM3107", "--baud", "115200", "--settings",
        "@SETTINGS", "-q"},
       7,
       {},
       "pelwick-cli: Error at 0x0 - 0x10 \n Download aborted.\n"
       "pelwick-cli: 2 packets resent: the line dropped answers\n",
       {verified[0], Packet('W', 0, "--"), Packet('W', 0, "--"), Packet('W', 0, "--")}},
      {"run",
       {},
       {"run", "--port", "@PORT", "--baud", "115200", "--settings", "@SETTINGS"},
       0,
       {"port @PORT at 115200 baud", "started the program"},
       "",
       {Packet('R', 0)}},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board for each row gives an empty log and a packet count that starts again, which the
    // --drop-answer and --silent-from numbers depend on.
    Board board(c.devsim);
    // A failed ASSERT returns from the whole test, so the rows after it are not run.
    ASSERT_TRUE(board.Started());
    const std::string hex = WriteHex(board, "a.hex", kOnePage);
    // The settings file names a HEX file that is not there: only write
    // reads a file, the one it is given.
    WriteFile(board.Dir() + "/run.ini", "[pelwick]\nFile=" + board.Dir() + "/missing.hex\n");
    // The placeholders can be filled in only now, when the board has its link and folder and the
    // HEX file has been written.
    const auto run = RunProgram(Fill(c.args, board, hex), {}, 60s);
    // The board is stopped before its log is read below. The other tests keep this order for the
    // log and for the flash dump.
    board.Stop();
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
    std::vector<std::string> out;
    // Fill puts the program at index 0, so the filled-in line is element 1.
    for (const std::string& line : c.out) out.push_back(Fill({line}, board, hex)[1]);
    EXPECT_EQ(MissingLines(run.out, out), "") << run.out;
    // An empty pattern list is met by every output, so silence has to be checked separately.
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    }
    // An empty prefix matches every text, so without this branch a row that expects no message
    // would also pass with one.
    if (c.errStart.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      // With start position 0, rfind can match only at the very beginning and gives npos
      // otherwise, which makes this a test for a prefix.
      EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
    }
    // The comparison returns text, and an empty text stands for a log that agrees with the row.
    EXPECT_EQ(ComparePackets(board.Log(), c.packets), "");
  }
}

// Usage errors: one line and the hint on standard error, 64, and neither
// the port nor the settings file touched.
TEST(CliFlags, UsageErrorsTouchNothing) {
  // One board serves all rows here, because none of them may send it anything. A single look at
  // the log after the loop covers them together.
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", kOnePage);
  const std::string settings = board.Dir() + "/run.ini";
  // The file supplies a port and a baud rate but no part. Rows can therefore leave out --port, and
  // the plain write row fails for its missing part. The row for a missing port names another
  // settings file, one that doesn't exist.
  const std::string stored = "[Coms]\nPort=" + board.Link() + "\nBaud=115200\n";
  WriteFile(settings, stored);
  // Many rows would also fail for want of a part, so they pin the order of the checks as well:
  // with -q and -v the contradiction has to be reported before the missing --part. The row with
  // "/../" spells the board's own link in a second way, so ports have to be compared by what they
  // lead to and not by their text.
  const struct {
    std::vector<std::string> args;
    // The message without the program's name in front and the hint behind, which the loop adds.
    // Placeholders are not filled in here, so rows that quote a path join it in directly.
    std::string error;
  } cases[] = {
      {{}, "no command given"},
      {{"-q"}, "no command given"},
      {{"wrte", "@HEX"}, "unknown command \"wrte\" (did you mean write?)"},
      {{"wr", "--port", "@PORT"}, "unknown command \"wr\""},
      {{"write", "@HEX", "--prot", "@PORT"}, "unknown flag --prot (did you mean --port?)"},
      {{"write", "@HEX", "-x"}, "unknown flag -x"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--port"}, "--port needs a value (PORT)"},
      {{"write", "@HEX", "--port=", "--settings", "@SETTINGS"}, "--port needs a value (PORT)"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--baud", "12345"},
       "--baud \"12345\": not a baud rate this system can set"},
      {{"write", "--settings", "@SETTINGS"}, "write needs a FILE"},
      {{"write", "@HEX", "@HEX", "--settings", "@SETTINGS"},
       "write: unexpected argument \"" + hex + "\""},
      {{"ports", "--port", "@PORT"}, "ports does not take --port"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "-q", "-v"},
       "--quiet and --verbose contradict each other"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--run", "--reset"},
       "--run and --reset contradict each other"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--mass-erase", "--only-changed"},
       "--mass-erase and --only-changed contradict each other"},
      {{"erase", "--settings", "@SETTINGS"},
       "erase needs --mass (write erases the pages it needs by itself)"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--watch", "--log", "@SETTINGS"},
       "--watch does not take --log: log and number boards with single write jobs"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--watch", "--serial", "0x1F000",
        "--serial-counter", "@SETTINGS"},
       "--watch does not take --serial: log and number boards with single write jobs"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--retries", "101"},
       "--retries \"101\": not a count from 0 to 100"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--retries", "-1"},
       "--retries \"-1\": not a count from 0 to 100"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--retries=2x"},
       "--retries \"2x\": not a count from 0 to 100"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--retries"}, "--retries needs a value (N)"},
      {{"erase", "--mass", "--settings", "@SETTINGS", "--pack"}, "erase does not take --pack"},
      {{"run", "--settings", "@SETTINGS", "--retries", "1"}, "run does not take --retries"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--run=zz"}, "--run=zz: not an address"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--no-verify=yes"},
       "--no-verify takes no value"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--save", "--part", "TOLM3107", "--mass"},
       "write does not take --mass"},
      {{"write", "@HEX", "--settings", "@SETTINGS"},
       "write needs --part PART (pelwick-cli parts "
       "lists them)"},
      {{"write", "@HEX", "--settings", board.Dir() + "/empty", "--part", "TOLM3107"},
       "write needs --port PORT (pelwick-cli ports lists them)"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--port", "all", "--port", "@PORT"},
       "--port all names every port: give no other --port"},
      {{"erase", "--mass", "--settings", "@SETTINGS", "--port", "@PORT", "--port", "/dev/null"},
       "erase takes one --port (write flashes several boards)"},
      {{"run", "--settings", "@SETTINGS", "--port", "all"},
       "run takes one --port (write flashes several boards)"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--port", "@PORT", "--port", "/dev/null",
        "--save"},
       "--save takes one --port: the settings file stores one port"},
      {{"write", "@HEX", "--settings", "@SETTINGS", "--part", "TOLM3107", "--port", "@PORT",
        "--port",
        board.Dir() + "/../" + std::filesystem::path(board.Dir()).filename().string() + "/tty"},
       "--port " + board.Link() + " and --port " + board.Dir() + "/../" +
           std::filesystem::path(board.Dir()).filename().string() + "/tty name the same port"},
      {{"erase", "--mass", "--settings", "@SETTINGS", "--stop-on-first-failure"},
       "erase does not take --stop-on-first-failure"},
  };
  for (const auto& c : cases) {
    // The row with no arguments becomes the bare program name, which is the "no command given"
    // case.
    const std::vector<std::string> argv = Fill(c.args, board, hex);
    SCOPED_TRACE(c.error);
    const auto run = RunProgram(argv, {}, 20s);
    EXPECT_EQ(run.exitCode, 64) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, not a part of it, so a second message or a warning
    // next to the usage error fails the row.
    EXPECT_EQ(run.err,
              "pelwick-cli: " + c.error + "\nTry 'pelwick-cli --help' for more information.\n");
    // Checked after each row, so the row that changed the file is the one named in the failure.
    EXPECT_EQ(ReadFile(settings), stored);
    // The row that names the settings "empty" must not create that file either.
    EXPECT_FALSE(std::filesystem::exists(board.Dir() + "/empty.ini"));
  }
  board.Stop();
  // Covers all the rows above: had one of them got as far as sending a packet, the log would hold
  // it.
  EXPECT_TRUE(board.Log().empty());
}

// A HEX file that can't be used ends with 2 before the port is opened; one
// larger than the part named ends with 3.
TEST(CliFlags, UnusableHexFileIsFoundBeforeThePort) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string damaged = board.Dir() + "/damaged.hex";
  std::string text = HexText(kOnePage);
  // In an Intel HEX record the colon, two length, four address and two type digits take up
  // characters 0 to 8, so character 10 is the low digit of the first data byte. Choosing between
  // '0' and '1' by the present value makes sure the digit really changes.
  text[10] = text[10] == '0' ? '1' : '0';  // the checksum no longer adds up
  WriteFile(damaged, text);
  // A path that exists but is no regular file has to end like a missing one, with status 2.
  std::filesystem::create_directory(board.Dir() + "/folder.hex");
  const std::string joined = board.Dir() + "/joined.hex";
  WriteFile(joined, HexText(kOnePage) + HexText({{0x0400, Pattern(16, 2)}}));
  const std::string indented = board.Dir() + "/indented.hex";
  // The two extra letters move the record's colon to character 3, the position the message gives.
  WriteFile(indented, "xx" + HexText(kOnePage));
  // 64 KB for a part of 32 KB.
  std::vector<HexRec> large;
  // 256 records of 240 bytes make the 61440 bytes in the message, with a gap of 16 bytes after
  // each record. The part's limit of 30720 is 0x7800, the distance from its flash start 0x80000 to
  // its boot loader at 0x87800.
  for (std::uint32_t at = 0; at < 0x10000; at += 0x100) large.push_back({at, Pattern(0xF0, 3)});
  const std::string larger = WriteHex(board, "larger.hex", large);
  const struct {
    std::string file;
    std::string part;
    int status;
    std::string message;  // "" when the path alone is checked
  } cases[] = {
      {board.Dir() + "/missing.hex", "TOLM3107", 2, ""},
      {damaged, "TOLM3107", 2, ""},
      {board.Dir() + "/folder.hex", "TOLM3107", 2, ""},
      {joined, "TOLM3107", 2,
       "HEX file " + joined +
           ", line 3: follows the end record of line 2 (two files joined into "
           "one?)."},
      {indented, "TOLM3107", 2,
       "HEX file " + indented +
           ", line 1: a record begins at character 3, after \"xx\"; a record must begin its line."},
      {larger, "TOLM3101", 3,
       "HEX file " + larger + " does not fit the part (61440 bytes, the part holds 30720)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto run = RunProgram({kCli, "write", c.file, "--port", board.Link(), "--part", c.part,
                                 "--settings", board.Dir() + "/run"},
                                {}, 20s);
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
    // Standard output stays empty, so the file is refused before even the line describing it is
    // printed.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("pelwick-cli: ", 0), 0u) << run.err;
    // Rows without a message ask only that the error names the file, which leaves the wording of
    // the reason open.
    EXPECT_NE(run.err.find(c.message.empty() ? c.file : c.message), std::string::npos) << run.err;
  }
  board.Stop();
  EXPECT_TRUE(board.Log().empty());
}

// A file without its end record may be cut short: it is flashed, and
// standard error says so in every mode (-q too), as does a JSON event.
TEST(CliFlags, FileWithoutAnEndRecordIsFlashedWithAWarning) {
  // The records lie in two different 512-byte pages, and together they make up the 32 bytes the
  // warning counts.
  const std::vector<HexRec> records = {{0x0000, Pattern(16, 1)}, {0x0200, Pattern(16, 2)}};
  for (const char* mode : {"-q", "--json", "-v"}) {
    SCOPED_TRACE(mode);
    // The board is created inside the loop, so the flash compared at the end was written in this
    // mode and not by an earlier one.
    Board board;
    ASSERT_TRUE(board.Started());
    // The last argument leaves out the end record, the condition this test is about.
    const std::string hex = WriteHex(board, "cut.hex", records, false);
    const auto run = RunProgram({kCli, "write", hex, "--port", board.Link(), "--part", "TOLM3107",
                                 "--baud", "115200", mode, "--settings", board.Dir() + "/run"},
                                {}, 60s);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string warning = "HEX file " + hex +
                                " has no end record: it may have been cut short; only the 32 "
                                "bytes it holds are written.";
    // Compared in full: the warning appears once, in the same words for the three modes, and
    // nothing else is on standard error.
    EXPECT_EQ(run.err, "pelwick-cli: warning: " + warning + "\n");
    // mode is a plain pointer, so it is wrapped to compare the characters and not the addresses.
    if (std::string_view(mode) == "--json") {
      std::vector<std::string> lines = Lines(run.out);
      ASSERT_FALSE(lines.empty());
      // parse throws on invalid text, while accept only answers yes or no. Asking first turns a
      // bad line into an ordinary failure that shows the line.
      ASSERT_TRUE(nlohmann::json::accept(lines.front())) << lines.front();
      const nlohmann::json event = nlohmann::json::parse(lines.front());
      // The event is looked for on the first line, so the warning has to come before the events of
      // the job itself.
      EXPECT_EQ(event["event"], "warning");
      EXPECT_EQ(event["message"], warning);
    }
    board.Stop();
    // The dump is compared as a whole, so bytes written outside the two records would fail as
    // well. EXPECT_TRUE around the comparison keeps a failure from printing the flash contents.
    EXPECT_TRUE(board.Dump() == FlashAfter(records));
  }
}

// Four jobs run in turn against one board: without --save, with it, with the port and part left to
// the stored file, and with the settings name alone. The order matters, because the first job has
// to find no settings file and the last two need the one the second job wrote.
TEST(CliFlags, SaveWritesTheSettingsAndNothingElseDoes) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", kOnePage);
  const std::string settings = board.Dir() + "/run.ini";
  // The base command line. The saving job copies it and adds its flags, so the two differ in
  // nothing but --save and --reset.
  const std::vector<std::string> write = {
      kCli,       "write",  hex,      "--port",     board.Link(),         "--part",
      "TOLM3107", "--baud", "115200", "--settings", board.Dir() + "/run", "-q"};
  const auto unsaved = RunProgram(write, {}, 60s);
  EXPECT_EQ(unsaved.exitCode, 0) << unsaved.err;
  // The text after << is evaluated only when the check fails, so the file is read just when it
  // exists against expectation.
  EXPECT_FALSE(std::filesystem::exists(settings)) << ReadFile(settings);

  std::vector<std::string> save = write;
  save.push_back("--save");
  // --reset is stored too, as Autorun=Yes with Address=1, the same address that the --reset row of
  // the job table expects in the run packet.
  save.push_back("--reset");
  const auto saved = RunProgram(save, {}, 60s);
  EXPECT_EQ(saved.exitCode, 0) << saved.err;
  const std::string stored = ReadFile(settings);
  // The explicit std::string conversions give the braced list one element type, without which the
  // loop would not compile. The lines are searched for one by one, so their order and their
  // sections are not checked.
  for (const std::string& line :
       {"Port=" + board.Link(), std::string("Baud=115200"), std::string("Part=TOLM3107"),
        "File=" + hex, std::string("Autorun=Yes"), std::string("Address=1")}) {
    EXPECT_NE(stored.find(line), std::string::npos) << line << "\n" << stored;
  }
  // The flag form takes its defaults from the file, and so does the
  // settings-file form.
  const auto fromFile =
      RunProgram({kCli, "write", hex, "--settings", board.Dir() + "/run", "-q"}, {}, 60s);
  EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
  // No HEX file is named here, so the job depends on the File line stored above.
  const auto settingsForm = RunProgram({kCli, board.Dir() + "/run"}, {}, 60s);
  EXPECT_EQ(settingsForm.exitCode, 0) << settingsForm.err;
  // The two jobs without --save ran after the file was stored and must have left it as it was,
  // byte for byte.
  EXPECT_EQ(ReadFile(settings), stored);
}

// Runs one job that succeeds and one that stops at the wrong part, because both have to give
// well-formed lines that end with a result event.
TEST(CliFlags, JsonLinesParseAndEndWithTheResult) {
  for (const bool good : {true, false}) {
    SCOPED_TRACE(good ? "done" : "wrong part");
    Board board;
    ASSERT_TRUE(board.Started());
    const std::string hex = WriteHex(board, "a.hex", kOnePage);
    const auto run = RunProgram(
        {kCli, "write", hex, "--port", board.Link(), "--part", good ? "TOLM3107" : "TOLM3101",
         "--baud", "115200", "--json", "-v", "--settings", board.Dir() + "/run"},
        {}, 60s);
    EXPECT_EQ(run.exitCode, good ? 0 : 6) << run.err;
    std::vector<nlohmann::json> events;
    for (const std::string& line : Lines(run.out)) {
      ASSERT_TRUE(nlohmann::json::accept(line)) << line;
      events.push_back(nlohmann::json::parse(line));
    }
    // The checks below use the first, second and last event, and with at least three these are
    // different ones: file, port and result.
    ASSERT_GE(events.size(), 3u) << run.out;
    EXPECT_EQ(events.front()["event"], "file");
    EXPECT_EQ(events.front()["path"], hex);
    EXPECT_EQ(events.front()["bytes"], 16);
    EXPECT_EQ(events[1]["event"], "port");
    EXPECT_EQ(events[1]["port"], board.Link());
    // A copy, not const: a missing key then reads as null.
    nlohmann::json result = events.back();
    EXPECT_EQ(result["event"], "result");
    // The result event has to repeat the exit status of the process, also for the failed job, so a
    // reader of the output alone learns how it ended.
    EXPECT_EQ(result["status"], run.exitCode);
    EXPECT_EQ(result["ok"], good);
    EXPECT_EQ(result["version"], kProgramVersion);
    int packets = 0;
    // The events are not const, so asking for a missing key yields null, which simply doesn't
    // count as a packet.
    for (auto& event : events) packets += event["event"] == "packet" ? 1 : 0;
    if (good) {
      EXPECT_EQ(result["bytes"], 16);
      EXPECT_EQ(result["verified"], true);
      EXPECT_EQ(packets, 4) << run.out;  // erase, write, two verify packets
    } else {
      // With the wrong part the job ends before the first packet, in line with the empty packet
      // list of that row in the job table.
      EXPECT_EQ(packets, 0);
      EXPECT_NE(result["message"].get<std::string>().find("TOLM3101"), std::string::npos);
    }
  }
}

// A board whose own part kvtchip.ini does not list (a revision newer than
// the database) is bounded by the entry of the part the job names, which
// the ID check found alike; when neither is listed, only the flash window
// bounds the file, as before (a part --part names must be listed, so that
// one comes from the settings file). Either way the user is told, quiet or
// not, and with --json as an event.
TEST(CliFlags, UnlistedBoardPartIsToldInEveryMode) {
  // The second record lands in the page where a TOLM3107's boot loader
  // starts (0x9F800) in a file linked at 0.
  const std::vector<HexRec> reachingTheKernel = {{0x0000, Pattern(16, 1)},
                                                 {0x1F800, Pattern(16, 2)}};
  // Both rows use the same file and differ in the bound. Under the TOLM3107 entry the record at
  // 0x1F800 reaches the boot loader, so the job ends with 3. With no entry at all the 128 KB
  // window ends at 0x20000, the record's last byte 0x1F80F lies inside it, and the job succeeds.
  const struct {
    const char* name;
    // What the simulated board answers as its identification.
    const char* id;
    const char* part;
    bool stored;  // the settings file names the part, not --part
    int status;
    std::string warning;
  } cases[] = {
      {"the job's part is listed", "TOLM3107A2 Rev.I 3", "TOLM3107", false, 3,
       "board's part TOLM3107A2 is not in kvtchip.ini: using the TOLM3107 entry"},
      {"no part is listed", "TOLM3109 Rev.I 3", "TOLM3109", true, 0,
       "board's part TOLM3109 is not in kvtchip.ini: update kvtchip.ini; until then only the "
       "128 KB flash window bounds the file's addresses"},
  };
  for (const auto& c : cases) {
    // The empty mode stands for the normal output. The three modes are tried with each row, every
    // time on a new board.
    for (const std::string mode : {"", "-q", "--json"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      Board board({"--id", c.id});
      ASSERT_TRUE(board.Started());
      const std::string hex = WriteHex(board, "a.hex", reachingTheKernel);
      std::vector<std::string> args = {kCli,     "write",      hex,
                                       "--port", board.Link(), "--baud",
                                       "115200", "--settings", board.Dir() + "/run"};
      // An unlisted part would be turned down as a --part argument, so this row brings it in
      // through the settings file and leaves the flag out.
      if (c.stored) {
        WriteFile(board.Dir() + "/run.ini", std::string("[pelwick]\nPart=") + c.part + "\n");
      } else {
        args.insert(args.end(), {"--part", c.part});
      }
      // An empty string would reach the program as an argument of its own, so the normal mode adds
      // nothing.
      if (!mode.empty()) args.push_back(mode);
      const auto run = RunProgram(args, {}, 60s);
      board.Stop();
      EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
      // Searched for and not compared in full, because the refused row prints its error next to
      // the warning.
      EXPECT_NE(run.err.find("pelwick-cli: warning: " + c.warning + "\n"), std::string::npos)
          << run.err;
      if (mode == "--json") {
        const auto lines = Lines(run.out);
        // The event may stand anywhere in the output, so all lines are searched. Each has to be
        // valid JSON, since parse throws otherwise.
        const bool told = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
          const auto event = nlohmann::json::parse(line);
          return event["event"] == "warning" && event["message"] == c.warning;
        });
        EXPECT_TRUE(told) << run.out;
      }
      if (c.status == 0) {
        // Here the record in the boot loader's page has to be in the flash too, which shows that
        // the file was written whole after the warning.
        EXPECT_TRUE(board.Dump() == FlashAfter(reachingTheKernel)) << "the flash differs";
      } else {
        // Refused before anything was erased.
        EXPECT_TRUE(board.Log().empty());
      }
    }
  }
}

// Packing (the default; --no-pack turns it off) and --retries reach the
// job: packed writes leave the flash an unpacked job leaves; a lost answer is resent (twice at most
// unless
// --retries says otherwise) and ends the job as before with --retries 0.
TEST(CliFlags, PackAndRetriesReachTheJob) {
  // Four pages of 16-byte records: 128 writes, or 3 a page packed (250,
  // 250, 12 bytes).
  std::vector<HexRec> image;
  for (std::uint32_t at = 0; at < 0x800; at += 16) {
    // The seed is the record's number, 0 to 127, so a record written to another record's place
    // should show up in the flash comparison.
    image.push_back({at, Pattern(16, static_cast<std::uint8_t>(at / 16))});
  }
  // The dropped sixth packet is the second write whether the job is packed or not, because four
  // page erases come first in both. That is why the packed answers read W06 W-- and then eleven
  // more: twelve writes and one resend.
  const struct {
    const char* name;
    std::vector<std::string> devsim;
    std::vector<std::string> flags;
    int status;
    // Left empty in the rows without packing that succeed, where the list would be 128 entries
    // long. Those rows are checked by the number of writes instead.
    std::string writes;  // the answers to the write packets, in order
    // Null for the job that fails: it has no closing line, and its flash is not compared.
    const char* summary;
  } cases[] = {
      {"unpacked", {}, {"--no-pack"}, 0, "", "wrote 2048 bytes in * s (* kbit/s), verified"},
      {"packed by default",
       {},
       {},
       0,
       "W06 W06 W06 W06 W06 W06 W06 W06 W06 W06 W06 W06",
       "wrote 2048 bytes in * s (* kbit/s), verified"},
      {"packed as asked",
       {},
       {"--pack"},
       0,
       "W06 W06 W06 W06 W06 W06 W06 W06 W06 W06 W06 W06",
       "wrote 2048 bytes in * s (* kbit/s), verified"},
      // The sixth packet is the second write, after four page erases.
      {"lost answer resent",
       {"--drop-answer", "6"},
       {"--retries", "1", "--no-pack"},
       0,
       "",
       "wrote 2048 bytes in * s (* kbit/s), verified, 1 packet resent"},
      {"lost answer resent without asking",
       {"--drop-answer", "6"},
       {"--no-pack"},
       0,
       "",
       "wrote 2048 bytes in * s (* kbit/s), verified, 1 packet resent"},
      {"lost answer without retries",
       {"--drop-answer", "6"},
       {"--retries", "0", "--no-pack"},
       7,
       "W06 W--",
       nullptr},
      {"packed, lost answer resent",
       {"--drop-answer", "6"},
       {"--retries=2"},
       0,
       "W06 W-- W06 W06 W06 W06 W06 W06 W06 W06 W06 W06 W06",
       "wrote 2048 bytes in * s (* kbit/s), verified, 1 packet resent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(c.devsim);
    ASSERT_TRUE(board.Started());
    const std::string hex = WriteHex(board, "a.hex", image);
    std::vector<std::string> args = {kCli,       "write",      hex,
                                     "--port",   board.Link(), "--part",
                                     "TOLM3107", "--settings", board.Dir() + "/run"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto run = RunProgram(args, {}, 60s);
    board.Stop();
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
    std::vector<LoggedPacket> writes = board.Log();
    // Erase and verify packets are removed first, so the texts and counts below concern the writes
    // alone.
    std::erase_if(writes, [](const LoggedPacket& p) { return p.command != 'W'; });
    if (!c.writes.empty()) {
      EXPECT_EQ(PacketSummary(writes), c.writes);
    } else if (c.status == 0) {
      // Without packing each record is one write: 128 here, or 129 when the board drops an answer
      // and that write is sent again.
      EXPECT_EQ(writes.size(), image.size() + (c.devsim.empty() ? 0 : 1));
    }
    if (c.summary) {
      EXPECT_EQ(MissingLines(run.out, {c.summary}), "") << run.out;
      EXPECT_TRUE(board.Dump() == FlashAfter(image)) << "the flash differs from the file";
    }
  }
}

// --only-changed: the closing line and the result say how many pages were
// checked, unchanged and written.
TEST(CliFlags, OnlyChangedCountsThePages) {
  // The same board is used to the end of the test, as each job is measured against the flash the
  // job before it left behind.
  Board board;
  ASSERT_TRUE(board.Started());
  std::vector<HexRec> image;
  for (std::uint32_t at = 0; at < 8 * 512; at += 16) {
    image.push_back({at, Pattern(16, static_cast<std::uint8_t>(at / 16))});
  }
  std::vector<HexRec> changed = image;
  // An XOR with a value other than zero always changes the byte. A page has 32 records of 16
  // bytes, so record 1 lies in page 0, and record 6 * 32 + 3 = 195 starts at 3120, in page 6,
  // which spans 3072 to 3583.
  changed[1].data[0] ^= 0xA5;           // page 0
  changed[6 * 32 + 3].data[7] ^= 0x01;  // page 6
  const std::string first = WriteHex(board, "first.hex", image);
  const std::string second = WriteHex(board, "second.hex", changed);
  // Runs a write job on the shared board with the given flags added at the end. Port, part and
  // settings stay the same from job to job, so the file and the flags are what differs.
  const auto write = [&](const std::string& hex, std::vector<std::string> more) {
    std::vector<std::string> args = {kCli,       "write",      hex,
                                     "--port",   board.Link(), "--part",
                                     "TOLM3107", "--settings", board.Dir() + "/run"};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(args, {}, 60s);
  };
  const auto full = write(first, {"-q"});
  // The later counts make sense only if the first image is in the flash, so a failure here ends
  // the test.
  ASSERT_EQ(full.exitCode, 0) << full.err;

  const auto text = write(second, {"--only-changed"});
  EXPECT_EQ(text.exitCode, 0) << text.out << text.err;
  // Two bytes differ, yet 1024 are written: a page is erased as a whole, so both changed pages are
  // written again in full, 2 * 512 bytes.
  const std::string summary =
      "wrote 1024 bytes in * s (* kbit/s), verified; 6 of 8 pages unchanged, 2 written";
  EXPECT_EQ(
      MissingLines(text.out, {"board answered: *", "check: 6 of 8 pages unchanged, 2 to write",
                              "erase: 2 pages", "write: 1024 bytes", "verify: 2 pages", summary}),
      "")
      << text.out;

  // The same file a second time leaves nothing to write, but --run still has to start the program.
  const auto same = write(second, {"--only-changed", "--run"});
  EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
  EXPECT_EQ(MissingLines(same.out, {"check: 8 of 8 pages unchanged, 0 to write",
                                    "all 8 pages unchanged, nothing written (checked in * s), "
                                    "program started"}),
            "")
      << same.out;
  // MissingLines passes over lines it wasn't asked for, so the absence of an erase needs a check
  // of its own.
  EXPECT_EQ(same.out.find("erase:"), std::string::npos) << same.out;

  // The flash holds the second file at this point, so one more changed byte in page 0 makes one
  // page to write and seven unchanged.
  changed[0].data[0] ^= 0xFF;  // page 0 once more
  const std::string third = WriteHex(board, "third.hex", changed);
  const auto json = write(third, {"--only-changed", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.out << json.err;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_FALSE(lines.empty());
  // The search below parses lines inside its predicate, where a bad line would throw, so the lines
  // are all checked first.
  for (const std::string& line : lines) ASSERT_TRUE(nlohmann::json::accept(line)) << line;
  const auto check = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return nlohmann::json::parse(line)["event"] == "check";
  });
  ASSERT_NE(check, lines.end()) << json.out;
  // Whole objects are compared: the order of the keys doesn't matter, but an extra or a missing
  // key fails the check.
  EXPECT_EQ(nlohmann::json::parse(*check),
            nlohmann::json::parse(R"({"event":"check","pages":8,"unchanged":7,"to_write":1})"));
  // Not const: a missing key then reads as null.
  nlohmann::json result = nlohmann::json::parse(lines.back());
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["pages_checked"], 8);
  EXPECT_EQ(result["pages_unchanged"], 7);
  EXPECT_EQ(result["pages_written"], 1);
  EXPECT_EQ(result["bytes"], 512);
  board.Stop();
  // changed now includes the third edit, and most of its pages were written by the first two jobs.
  // The comparison therefore also shows that the skipped pages kept their contents.
  EXPECT_TRUE(board.Dump() == FlashAfter(changed)) << "the flash differs from the last file";
}

// No board is needed here. The three forms of the parts list are held against each other: the
// quiet one prints one name a line, so its line count has to equal the size of the JSON array.
TEST(CliFlags, PartsAndPortsList) {
  const auto parts = RunProgram({kCli, "parts"});
  EXPECT_EQ(parts.exitCode, 0);
  EXPECT_TRUE(HasLinesInOrder(parts.out, {"TOLM3101  flash 0x80000-0x87FFF, boot loader from "
                                          "0x87800"}))
      << parts.out;
  const auto names = RunProgram({kCli, "parts", "-q"});
  EXPECT_TRUE(HasLinesInOrder(names.out, {"TOLM3101", "TOLM3107"})) << names.out;
  const auto json = RunProgram({kCli, "parts", "--json"});
  // The output is parsed as one document, unlike that of a write job, where each line is a JSON
  // value of its own.
  ASSERT_TRUE(nlohmann::json::accept(json.out)) << json.out;
  auto array = nlohmann::json::parse(json.out);
  ASSERT_TRUE(array.is_array());
  EXPECT_EQ(array.size(), Lines(names.out).size());
  EXPECT_EQ(array[0]["name"], "TOLM3101");
  EXPECT_EQ(array[0]["rom_start"], 0x80000);

  const auto ports = RunProgram({kCli, "ports", "--json"});
  EXPECT_EQ(ports.exitCode, 0);
  ASSERT_TRUE(nlohmann::json::accept(ports.out)) << ports.out;
  // Which ports exist depends on the machine, so only the kind of the value is checked. An empty
  // array is fine.
  EXPECT_TRUE(nlohmann::json::parse(ports.out).is_array());
}

// Tries three ports that can't be opened: a path that doesn't exist, a regular file, and a
// terminal without permissions. Each has to end with 4 and name its own reason. The last one needs
// root, so it comes after the checks that run for any user.
TEST(CliFlags, OpenFailureReasonsInTheFlagForm) {
  Board board;
  ASSERT_TRUE(board.Started());
  const std::string hex = WriteHex(board, "a.hex", kOnePage);
  const auto missing = RunProgram({kCli, "write", hex, "--port", board.Dir() + "/none", "--part",
                                   "TOLM3107", "--settings", board.Dir() + "/run"},
                                  {}, 20s);
  EXPECT_EQ(missing.exitCode, 4);
  EXPECT_NE(missing.err.find("Can not open COM port. " + board.Dir() + "/none: no such device."),
            std::string::npos)
      << missing.err;

  // The HEX file itself is given as the port: it exists and can be opened, but is no terminal.
  const auto file = RunProgram(
      {kCli, "write", hex, "--port", hex, "--part", "TOLM3107", "--settings", board.Dir() + "/run"},
      {}, 20s);
  EXPECT_EQ(file.exitCode, 4);
  EXPECT_NE(file.err.find(hex + ": not a serial device."), std::string::npos) << file.err;

  // The board's terminal, made unreadable, opened by a user without rights
  // to it (root opens anything, so the program runs as nobody).
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    // Skipping returns from the test at this point. The two checks above have run by then and
    // their failures still count.
    GTEST_SKIP() << "needs root and setpriv to run pelwick-cli as another user";
  }
  // A build in a folder only root can enter (a clone in mktemp -d) leaves
  // that user without the program's data files.
  const std::string programData = std::filesystem::path(kCli).parent_path() / "kvtchip.ini";
  // The reading test runs under the same user and group ids as the real call further down, so it
  // also notices a parent folder that this user can't enter.
  if (RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  "/usr/bin/test", "-r", programData})
          .exitCode != 0) {
    GTEST_SKIP() << "the user nobody cannot read " << programData;
  }
  // The link is resolved to the terminal behind it, because that is where the permissions are
  // taken away and the path the message is expected to show.
  const std::string terminal = std::filesystem::canonical(board.Link());
  ASSERT_EQ(chmod(terminal.c_str(), 0), 0);
  // The other user has to get as far as the port. If the folder or the HEX file were closed to it,
  // the job would end at the file with 2 and never reach the refusal this check is for.
  chmod(board.Dir().c_str(), 0755);
  chmod(hex.c_str(), 0644);
  const auto denied =
      RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kCli,
                  "write", hex, "--port", terminal, "--part", "TOLM3107", "--baud", "115200",
                  "--settings", board.Dir() + "/run"},
                 {}, 20s);
  EXPECT_EQ(denied.exitCode, 4) << denied.out << denied.err;
  EXPECT_NE(denied.err.find("Can not open COM port. " + terminal + ": permission denied."),
            std::string::npos)
      << denied.err;
  // Only the beginning of the advice is compared. What follows the user name is left open.
  EXPECT_NE(denied.err.find("\"sudo adduser $USER "), std::string::npos) << denied.err;
  board.Stop();
  EXPECT_TRUE(board.Log().empty());
}

TEST(CliFlags, ManPageRendersAndCompletionCompletes) {
  // For each manual page, phrases that must be found in the rendered text. They are searched for
  // as they stand, so a phrase that the formatting breaks across two lines would not be found.
  const struct {
    const char* page;
    std::vector<const char*> texts;
  } pages[] = {
      {"pelwick-cli.1",
       {"pelwick-cli - flash a program file", "Intel HEX, S-record or ELF file", "--port PORT",
        "--json", "--retries N", "SIGTERM", "EXIT STATUS", "usage error", "130"}},
      {"pelwick.1", {"desktop window", "af=FILE", "EXIT STATUS"}},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.page);
    // With -l, man renders the given file instead of searching for an installed page. The pager is
    // replaced by cat so that the call doesn't wait for a key, and the fixed width keeps the line
    // breaks the same on any terminal.
    const auto man =
        RunProgram({"/usr/bin/man", "-l", PELWICK_SHARE_DIR "/man/man1/" + std::string(page.page)},
                   {"MANPAGER=cat", "MANWIDTH=80"}, 30s);
    ASSERT_EQ(man.exitCode, 0) << man.err;
    for (const char* text : page.texts) {
      EXPECT_NE(man.out.find(text), std::string::npos) << text << "\n" << man.out;
    }
    // Warnings about the page's markup would appear on standard error while man still exits with
    // 0, so the status alone is not enough.
    EXPECT_EQ(man.err.find("warning"), std::string::npos) << man.err;
  }

  const std::string script = PELWICK_SHARE_DIR "/bash-completion/completions/pelwick-cli";
  // The last word is the one being completed. Several answers are expected in one line, separated
  // by spaces and in the order the function gives them.
  const struct {
    std::string words;
    std::string expected;
  } cases[] = {
      {"pelwick-cli wr", "write"},
      {"pelwick-cli write a.hex --po", "--port"},
      {"pelwick-cli ports --j", "--json"},
      {"pelwick-cli erase --ma", "--mass"},
      {"pelwick-cli write a.hex --re", "--retries --reset"},
      {"pelwick-cli write a.hex --retries 1", "1"},
      {"pelwick-cli write a.hex --part TOLM310",
       "TOLM3101 TOLM3102 TOLM3103 TOLM3104 TOLM3105 "
       "TOLM3106 TOLM3107 TOLM3108"},
  };
  // The words as bash hands them to the function, the program named by its
  // path so that the completion can ask it for parts.
  const std::string wordsStart = "source '" + script + "'; COMP_WORDS=(" + kCli + " ";
  // The index of the last word is computed by bash itself: "write a.hex --po" with the program in
  // front makes four words, so COMP_CWORD becomes 3. The answers are then echoed as one line,
  // joined by spaces.
  const std::string wordsEnd =
      "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _pelwick_cli; echo \"${COMPREPLY[*]}\"";
  for (const auto& c : cases) {
    std::string command = wordsStart;
    // Drops the program's plain name, since wordsStart already holds its full path. From
    // "pelwick-cli wr" the text after the first space, "wr", is left.
    command += c.words.substr(c.words.find(' ') + 1);
    command += wordsEnd;
    const auto run = RunProgram({"/bin/bash", "-c", command}, {}, 30s);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.expected + "\n") << c.words << "\n" << run.err;
  }
}

// A second pelwick-cli finds the port held by the first, which is still
// waiting for a board that does not answer.
TEST(CliFlags, PortHeldByAnotherPelwick) {
  int master = -1;
  int slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // The test gives up its own hold on the terminal, as exactly one user of it is expected below.
  // The master end stays open, so the terminal goes on existing, and nothing ever answers on it.
  close(slave);
  TempDir dir;
  const std::string hex = dir.Path() + "/a.hex";
  WriteFile(hex, HexText(kOnePage));
  const std::vector<std::string> args = {
      kCli, "write", hex, "--port", name, "--part", "TOLM3107", "--settings", dir.Path() + "/run",
      "-q"};
  // Started in the background with a probe timeout set in its environment. It has to go on waiting
  // for its board until the second run has tried the port.
  Program first(args, {"PELWICK_PROBE_TIMEOUT=30"});
  ASSERT_TRUE(first.Started());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // A started process has not necessarily opened the port yet, so this polls every 20 ms until a
  // user shows up, for 10 seconds at most. If time runs out, the size check below reports it.
  while (FindPortUsers(name).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  const std::vector<PortUser> users = FindPortUsers(name);
  // An ASSERT, because the lines below read users[0], which an empty list doesn't have.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].name, "pelwick-cli");
  const auto second = RunProgram(args, {}, 20s);
  EXPECT_EQ(second.exitCode, 4) << second.err;
  // The process id in the message has to be that of the process found above, so the message can't
  // pass by naming the second run itself.
  EXPECT_NE(second.err.find(std::string("Can not open COM port. ") + name +
                            ": in use by pelwick-cli (pid " + std::to_string(users[0].pid) + ")"),
            std::string::npos)
      << second.err;
  // The first program is ended only now that the second has been refused, and the master end is
  // closed after that.
  first.Finish(0ms);
  close(master);
}

}  // namespace

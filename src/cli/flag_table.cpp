/*
 * Holds the commands and flags of the command line as two constant tables and offers lookups over
 * them. The parser finds a flag's row by name, checks its arity and calls its apply function,
 * which tests the value, stores it in the FlagRequest and returns an error line, or an empty
 * string when all is well. Help, manual page and completion are made from the same rows. An apply
 * function sees one flag at a time; rules between flags, or between a flag and the command, belong
 * to the parser's Check. Paths and names are stored as typed and are not opened here.
 */
#include "cli/flag_table.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "config/job_choices.h"
#include "config/settings_file.h"
#include "engine/step_outcome.h"
#include "production/serial_number.h"
#include "serial/baud_rate.h"

namespace {

// The command set of the flags that only write takes.
constexpr CommandSet kWrite = Bit(Command::Write);

// For error lines, so that a value with blanks in it shows where it begins and ends.
std::string Quote(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A run address: written as a load address is, 0 to 0x7FFFFFFF.
std::optional<std::int32_t> ParseAddress(std::string_view text) {
  // ParseLoadAddress reads the text into 32 unsigned bits; the limit then keeps the cast to a
  // signed number exact. 0x7FFFFFFF passes, 0x80000000 gives nullopt, as does text that is no
  // address.
  const std::optional<std::uint32_t> value = ParseLoadAddress(text);
  constexpr auto kLargest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (!value || *value > kLargest) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

// One row per command, in the order in which help, manual page and completion list them. The
// fields are name, command, operand, summary and details. The operand steers the parser: "" takes
// none, a word such as FILE is required, and one in square brackets may be left out. A summary has
// no full stop because the manual page adds it. IsFlagForm tests these names first, so a new
// command takes its word away from settings files of that name, which then need their ".ini" or a
// folder.
constexpr CommandRow kCommands[] = {
    {"write", Command::Write, "FILE", "write a program file into the board's flash and verify it",
     "FILE is an Intel HEX, S-record or ELF file (its loadable segments at their load "
     "addresses), told from its content, or a raw binary with --address. "
     "Waits for the board's boot loader, checks that it is the part named, erases the 512-byte "
     "pages the file touches, writes the file, compares every written page with the file and, "
     "with --run or --reset, starts the program. The data of adjacent records goes in writes of "
     "up to 250 bytes within a page unless --no-pack is given. Given several ports, it flashes "
     "every board in "
     "parallel from one reading of the file, each with its own worker, time limit and end code, "
     "and ends with a table of the boards; the exit status is that of the first board in port "
     "order that failed."},
    {"erase", Command::Erase, "", "erase the board's whole flash (with --mass)",
     "Waits for the board's boot loader and erases its whole flash. The board needs a power "
     "cycle afterwards before it takes a new file."},
    {"run", Command::Run, "", "start the program in the board's flash",
     "Sends the boot loader's run command without waiting for its ID string: the program starts "
     "at address 0. To start at another address or to reset the board, give --run=ADDR or "
     "--reset to write: only a board that has answered takes them."},
    {"ports", Command::Ports, "", "list the serial ports of this machine",
     "One port a line: its device path, its stable name in /dev/serial/by-id, its driver and, for "
     "a USB adapter, vendor:product, maker, product and serial number. With -q only the paths "
     "to use with --port; with --json an array."},
    {"parts", Command::Parts, "", "list the parts of the part database",
     "One part a line with its flash range. With -q only the names; with --json an array."},
    {"help", Command::Help, "[COMMAND]", "print this help, or one command's",
     "Without a command, what --help prints; with one, what COMMAND --help prints: its flags "
     "only."},
    {"version", Command::Version, "", "print the version", "What --version prints."},
    {"log", Command::Log, "FILE", "sum up a job log that write --log kept",
     "Reads the job log FILE (one JSON object a line, one line per board) and prints how many "
     "boards ended well and how many failed, by day and by the file's SHA-256, the serial "
     "numbers given, and the failures by end code. With --json one object."},
};

// A row holds the long name, the short name or 0, the arity, the name of the value in messages,
// the kind of value that completion offers, the commands that take the flag, the help text and the
// apply function. The parser refuses a value that is written but empty, so an apply function gets
// an empty one only when the flag stands without a value. The parser asks for some flags by name
// in Given, so renaming such a row means changing Check, RecordsConflict or CheckPorts as well.
constexpr FlagRow kFlags[] = {
    {"port", 'p', Arity::Required, "PORT", ValueKind::Port, kJobCommands,
     "the serial port: a device path, a name in /dev/serial/by-id, ttyUSB0, COM1, or auto (the "
     "one USB serial port present). write takes several (--port A --port B) or all (every USB "
     "serial port present) and flashes those boards at once",
     [](FlagRequest& r, std::string_view v) {
       // Added to the list, not overwritten: "--port A --port B" gives two entries. "auto" and
       // "all" are stored like any other name; CheckPorts later decides whether the number of
       // ports suits the command.
       r.ports.emplace_back(v);
       return std::string();
     }},
    {"part", 0, Arity::Required, "PART", ValueKind::Part, kJobCommands & ~Bit(Command::Run),
     "the part the board must report (see pelwick-cli parts)",
     [](FlagRequest& r, std::string_view v) {
       // Kept as text, with no look into the part database here. run is taken out of this row's
       // commands: it does not wait for the board's ID string, so it has no part to compare.
       r.part = std::string(v);
       return std::string();
     }},
    {"baud", 'b', Arity::Required, "RATE", ValueKind::Baud, kJobCommands,
     "the baud rate, e.g. 115200",
     [](FlagRequest& r, std::string_view v) {
       // The parsed rate serves only as a test; what is stored is the text as typed.
       if (!ParseBaudRate(std::string(v))) {
         return "--baud " + Quote(v) + ": not a baud rate this system can set";
       }
       r.baud = std::string(v);
       return std::string();
     }},
    {"mass", 0, Arity::None, "", ValueKind::None, Bit(Command::Erase),
     "erase the whole flash (the only erase there is on its own)",
     [](FlagRequest& r, std::string_view) {
       // The same field as for --mass-erase. Check insists on it for erase, so a bare "erase" can
       // not wipe a board.
       r.massErase = true;
       return std::string();
     }},
    {"mass-erase", 0, Arity::None, "", ValueKind::None, kWrite,
     "erase the whole flash first; then cycle the board's power: pelwick waits for its boot "
     "loader again and writes the file",
     [](FlagRequest& r, std::string_view) {
       // Shares its field with --mass. Check refuses it beside --only-changed, since after a whole
       // erase no page holds the file any more.
       r.massErase = true;
       return std::string();
     }},
    {"no-verify", 0, Arity::None, "", ValueKind::None, kWrite,
     "do not compare the written pages with the file",
     [](FlagRequest& r, std::string_view) {
       r.noVerify = true;
       return std::string();
     }},
    {"only-changed", 0, Arity::None, "", ValueKind::None, kWrite,
     "ask the board which pages already hold the file and erase and write only the others",
     [](FlagRequest& r, std::string_view) {
       r.onlyChanged = true;
       return std::string();
     }},
    {"watch", 0, Arity::None, "", ValueKind::None, kWrite,
     "after the job, wait for FILE to be rebuilt and write it again, only the pages that "
     "changed (all of them with --mass-erase), until Ctrl-C; a file is written once it has not "
     "changed for 200 ms and reads whole: a HEX or S-record file with its end record, an ELF "
     "file with every segment inside it (a raw binary has only the 200 ms to go by)",
     [](FlagRequest& r, std::string_view) {
       // RecordsConflict refuses this beside --log or --serial.
       r.watch = true;
       return std::string();
     }},
    {"no-pack", 0, Arity::None, "", ValueKind::None, kWrite,
     "send one write a record; by default the data of adjacent records goes in writes of up to "
     "250 bytes within a 512-byte page: far fewer packets, about twice as fast on a USB serial "
     "adapter, and the flash ends up the same",
     [](FlagRequest& r, std::string_view) {
       // Writes the same field as --pack, so with both flags the later one would win; Check
       // refuses the pair by name instead.
       r.pack = false;
       return std::string();
     }},
    {"pack", 0, Arity::None, "", ValueKind::None, kWrite,
     "pack the writes, as write does unless --no-pack is given (kept for scripts that name it)",
     [](FlagRequest& r, std::string_view) {
       r.pack = true;
       return std::string();
     }},
    {"retries", 0, Arity::Required, "N", ValueKind::Number, kWrite | Bit(Command::Erase),
     "send a packet whose answer was lost again, up to N times (0 to 100, default 2); a packet "
     "the board refused is never sent again",
     [](FlagRequest& r, std::string_view v) {
       std::int32_t count = 0;
       // from_chars takes no leading blank or plus sign and stops at the first character that does
       // not fit. "2x" is caught because end is not the end of the text, "-1" by the range test,
       // and a number too large for 32 bits by error.
       const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), count);
       if (error != std::errc() || end != v.data() + v.size() || count < 0 || count > kMaxRetries) {
         // The message takes its limit from kMaxRetries, but the help text above spells out 100,
         // so the two have to change together.
         return "--retries " + Quote(v) + ": not a count from 0 to " + std::to_string(kMaxRetries);
       }
       r.retries = count;
       return std::string();
     }},
    {"run", 0, Arity::Optional, "ADDR", ValueKind::Address, kWrite,
     "start the program when the job is done, at ADDR (decimal or 0x hexadecimal; default the "
     "settings file's run address)",
     [](FlagRequest& r, std::string_view v) {
       r.run = true;
       // A bare --run leaves runAddress alone, so the settings file's address can still apply.
       if (v.empty()) return std::string();
       // "--run=0x80000000" is refused here, because ParseAddress stops at 0x7FFFFFFF. On failure
       // the field is left empty, but the error ends the parse.
       r.runAddress = ParseAddress(v);
       return r.runAddress ? std::string() : "--run=" + std::string(v) + ": not an address";
     }},
    {"address", 0, Arity::Required, "ADDR", ValueKind::Address, kWrite,
     "write FILE as a raw binary, its first byte at ADDR (decimal or 0x hexadecimal); only for "
     "a file that is not Intel HEX, S-record or ELF",
     [](FlagRequest& r, std::string_view v) {
       // Uses ParseLoadAddress directly and so does not have the upper limit that ParseAddress
       // sets for --run and --serial.
       r.loadAddress = ParseLoadAddress(v);
       return r.loadAddress ? std::string() : "--address " + Quote(v) + ": not an address";
     }},
    {"reset", 0, Arity::None, "", ValueKind::None, kWrite,
     "reset the board when the job is done, so it starts its program",
     [](FlagRequest& r, std::string_view) {
       r.run = true;
       // A reset is stored as a run with address 1. It fills the same two fields as --run, so the
       // request alone can not tell the flags apart, and Check has to ask for both by name.
       r.runAddress = 1;
       return std::string();
     }},
    {"stop-on-first-failure", 0, Arity::None, "", ValueKind::None, kWrite,
     "with several ports: when one board fails, end the others at their next packet (by "
     "default every board is finished)",
     [](FlagRequest& r, std::string_view) {
       r.stopOnFirstFailure = true;
       return std::string();
     }},
    {"log", 0, Arity::Required, "FILE", ValueKind::File, kJobCommands,
     "append one JSON line per board to FILE: time, station, port, board, file and its SHA-256, "
     "pages, serial number and end code; a log that can not be written stops the job before "
     "any board is touched",
     [](FlagRequest& r, std::string_view v) {
       // Only the path is kept; parsing does not open or create the log.
       r.logPath = std::string(v);
       return std::string();
     }},
    {"serial", 0, Arity::Required, "ADDR", ValueKind::Address, kWrite,
     "give each board the next number of --serial-counter, written at ADDR (decimal or 0x "
     "hexadecimal, in the part's flash below the boot loader and beside the file's data)",
     [](FlagRequest& r, std::string_view v) {
       // Parsed into a local first, so serialAddress is set only from a good value. The cast back
       // to unsigned loses nothing, as ParseAddress returns 0 to 0x7FFFFFFF.
       const std::optional<std::int32_t> address = ParseAddress(v);
       if (!address) return "--serial " + Quote(v) + ": not an address";
       r.serialAddress = static_cast<std::uint32_t>(*address);
       return std::string();
     }},
    {"serial-counter", 0, Arity::Required, "FILE", ValueKind::File, kWrite,
     "the file that holds the next serial number (one line); every board advances it, under a "
     "lock, before it is written, so no number is given twice",
     [](FlagRequest& r, std::string_view v) {
       // RecordsConflict demands this flag and --serial together, so neither is accepted alone.
       r.serialCounter = std::string(v);
       return std::string();
     }},
    {"serial-format", 0, Arity::Required, "FORMAT", ValueKind::None, kWrite,
     "how the number is written: u32le (default), u32be, or ascii:N (N decimal digits)",
     [](FlagRequest& r, std::string_view v) {
       // As with --baud, parsing is only the test and the text itself is stored.
       if (!ParseSerialFormat(v)) {
         return "--serial-format " + Quote(v) + ": not u32le, u32be or ascii:N (N from 1 to 18)";
       }
       r.serialFormat = std::string(v);
       return std::string();
     }},
    {"serial-start", 0, Arity::Required, "N", ValueKind::Number, kWrite,
     "begin the counter at N when its file does not exist yet (a counter below N is raised to "
     "N; one above it is never set back)",
     [](FlagRequest& r, std::string_view v) {
       std::uint64_t start = 0;
       const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), start);
       // The number is unsigned, so from_chars does not accept a minus sign and "-1" is refused.
       // So are "12a", where end stops before the a, and a number beyond 64 bits, where error
       // reports the overflow.
       if (v.empty() || error != std::errc() || end != v.data() + v.size()) {
         return "--serial-start " + Quote(v) + ": not a number";
       }
       r.serialStart = start;
       return std::string();
     }},
    {"settings", 0, Arity::Required, "NAME", ValueKind::Settings, kJobCommands,
     "the settings file that gives the defaults (NAME or NAME.ini; default pelwick.ini)",
     [](FlagRequest& r, std::string_view v) {
       // Stored as typed; ".ini" is not added here.
       r.settingsName = std::string(v);
       return std::string();
     }},
    {"save", 0, Arity::None, "", ValueKind::None, kJobCommands,
     "write the port, baud rate, part, file, verify, pack, retries, run, job log and serial "
     "number choices of this command into the settings file (nothing is written without it)",
     [](FlagRequest& r, std::string_view) {
       // CheckPorts refuses this with several ports or with "all", since the settings file stores
       // one port.
       r.save = true;
       return std::string();
     }},
    {"quiet", 'q', Arity::None, "", ValueKind::None, kAllCommands,
     "print only errors (ports, parts: names only)",
     [](FlagRequest& r, std::string_view) {
       // Both --quiet and --verbose may be stored while the line is read; Check then refuses the
       // pair, whichever came first.
       r.quiet = true;
       return std::string();
     }},
    {"verbose", 'v', Arity::None, "", ValueKind::None, kJobCommands,
     "print each packet and the board's answer",
     [](FlagRequest& r, std::string_view) {
       r.verbose = true;
       return std::string();
     }},
    {"json", 0, Arity::None, "", ValueKind::None, kAllCommands & ~Bit(Command::None),
     "print one JSON object a line, ending with the result and its exit status (ports, parts: "
     "one array)",
     [](FlagRequest& r, std::string_view) {
       r.json = true;
       return std::string();
     }},
    {"help", 'h', Arity::None, "", ValueKind::None,
     kAllCommands | Bit(Command::Help) | Bit(Command::Version),
     "print this help and exit; after a command, that command's help",
     [](FlagRequest& r, std::string_view) {
       // Only sets a mark, and the parser reads on, so a later mistake such as an unknown flag is
       // still reported. Check then skips its own rules.
       r.help = true;
       return std::string();
     }},
    {"version", 0, Arity::None, "", ValueKind::None, Bit(Command::None),
     "print the version and exit",
     [](FlagRequest& r, std::string_view) {
       // The row names only Command::None, so completion offers --version before a command, not
       // after one. Check returns before it compares flags with the command, which is why "write
       // --version" is accepted all the same.
       r.version = true;
       return std::string();
     }},
};

}  // namespace

// The span looks into a static array, so rows and pointers to them stay valid for the whole run.
std::span<const CommandRow> CommandTable() {
  return kCommands;
}

std::span<const FlagRow> FlagTable() {
  return kFlags;
}

const CommandRow* FindCommand(std::string_view name) {
  // Names match exactly, upper and lower case included: "Write" gives null. Null is a normal
  // answer, which IsFlagForm uses to tell the two forms apart and the parser to report an unknown
  // command.
  const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                               [&](const CommandRow& row) { return row.name == name; });
  return it == std::end(kCommands) ? nullptr : it;
}

const CommandRow& CommandRowOf(Command command) {
  // The result of the search is used without a test, so the command must have a row. Command::None
  // has none: callers make sure that a command was seen first, as Operand and Check do with
  // commandSeen_.
  return *std::find_if(std::begin(kCommands), std::end(kCommands),
                       [&](const CommandRow& row) { return row.command == command; });
}

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/exit_statuses.h"

// The flag form of pelwick-cli: `pelwick-cli COMMAND [OPERAND] [FLAGS]`.
// The tables below are the one description of its commands and flags: the
// parser, --help, the man page and the bash completion are all made from
// them. Adding a flag is one row in kFlags (and a field in FlagRequest for
// what it sets).

enum class Command { None, Write, Erase, Run, Ports, Parts, Help, Version, Log };

// The --port value that names every USB serial port `ports` lists.
inline constexpr std::string_view kAllPorts = "all";

// What a flag-form command line asks for.
struct FlagRequest {
  Command command = Command::None;
  std::string file;                   // write: the program file
  Command helpTopic = Command::None;  // help: the command asked about
  std::vector<std::string> ports;     // --port, in the order given
  std::optional<std::string> part;
  std::optional<std::string> baud;
  std::optional<std::string> settingsName;
  bool massErase = false;
  bool noVerify = false;
  bool onlyChanged = false;  // erase and write only the pages the board does not already hold
  bool watch = false;        // write again, only the changed pages, each time the file is rebuilt
  bool pack = true;          // adjacent records in writes of up to 250 bytes; --no-pack
  std::optional<std::int32_t> retries;       // resends of a packet whose answer was lost
  bool run = false;                          // --run or --reset: start the program after the job
  std::optional<std::int32_t> runAddress;    // --run=ADDR; --reset is 1
  std::optional<std::uint32_t> loadAddress;  // --address: where a raw binary goes
  bool save = false;
  bool stopOnFirstFailure = false;  // several boards: a failure ends the others
  // Production records: a job log line per board, and a serial number from
  // a counter file placed in each board's image.
  std::optional<std::string> logPath;
  std::optional<std::uint32_t> serialAddress;
  std::optional<std::string> serialCounter;
  std::optional<std::string> serialFormat;  // checked when read: u32le, u32be, ascii:N
  std::optional<std::uint64_t> serialStart;
  bool quiet = false;
  bool verbose = false;
  bool json = false;
  bool help = false;
  bool version = false;
};

// The commands a flag may belong to, as a bit set.
using CommandSet = unsigned;
constexpr CommandSet Bit(Command command) {
  return 1u << static_cast<unsigned>(command);
}
inline constexpr CommandSet kJobCommands =
    Bit(Command::Write) | Bit(Command::Erase) | Bit(Command::Run);
inline constexpr CommandSet kAllCommands = kJobCommands | Bit(Command::Ports) |
                                           Bit(Command::Parts) | Bit(Command::Log) |
                                           Bit(Command::None);

// What completes a flag's value in the shell.
enum class ValueKind { None, File, Port, Part, Baud, Address, Settings, Number };

struct CommandRow {
  std::string_view name;
  Command command;
  // "FILE" when the command takes one, "[COMMAND]" when it may take one,
  // else "".
  std::string_view operand;
  std::string_view summary;  // one line
  std::string_view details;  // a paragraph for --help and the man page
};

// Whether a flag takes a value: never, always (`--port X` or `--port=X`),
// or only joined to it (`--run` or `--run=ADDR`).
enum class Arity { None, Required, Optional };

struct FlagRow {
  std::string_view name;  // "port": the flag is --port
  char shortName;         // 'p' for -p, 0 for none
  Arity arity;
  std::string_view valueName;  // "PORT", shown in help
  ValueKind completes;
  CommandSet commands;  // the commands that take it
  std::string_view help;
  // Stores the flag into the request; gives "" or a usage error without
  // the program's name ("--baud 12345: not a baud rate this system can
  // set"). `value` is empty for a flag given without one.
  std::string (*apply)(FlagRequest& request, std::string_view value);
};

std::span<const CommandRow> CommandTable();
std::span<const FlagRow> FlagTable();

const CommandRow* FindCommand(std::string_view name);
const CommandRow& CommandRowOf(Command command);

// How often the flag form resends a packet whose answer was lost, unless
// --retries says otherwise: a busy machine can hold up an answer past its
// window, and the link never takes a late answer for another packet's.
inline constexpr std::int32_t kFlagFormRetries = 2;

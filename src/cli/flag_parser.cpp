/*
 * Decides which of the two command line forms a line belongs to, and reads the flag form into a
 * FlagRequest. A Parser serves one ParseFlags call: Run walks the arguments from left to right and
 * hands each to the handler for long flags, short flags or operands, which may also take the next
 * argument as a value. A flag's table row changes the request through its apply function and is
 * noted in given_. The first error ends the walk; without one, Check tests the rules that need the
 * whole line. Flags may therefore stand before their command.
 */
#include "cli/flag_parser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "cli/suggestion.h"
#include "config/command_line.h"

namespace {

std::vector<std::string_view> CommandNames() {
  std::vector<std::string_view> names;
  for (const CommandRow& row : CommandTable()) names.push_back(row.name);
  return names;
}

// "unknown command "wrte" (did you mean write?)".
std::string UnknownCommand(std::string_view name) {
  return "unknown command \"" + std::string(name) + "\"" +
         DidYouMean(ClosestName(name, CommandNames()));
}

// An operand in brackets may be left out.
bool OperandRequired(const CommandRow& command) {
  // FILE is required and [COMMAND] is not; an empty operand means the command takes none, and
  // front() may not be called on it.
  return !command.operand.empty() && command.operand.front() != '[';
}

const FlagRow* FindLong(std::string_view name) {
  const auto table = FlagTable();
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const FlagRow& row) { return row.name == name; });
  // The span is local but its rows are static, so the pointer stays good after the return; given_
  // relies on that.
  return it == table.end() ? nullptr : &*it;
}

// Rows without a short name hold 0, which no argument can match, since a C string has no 0 inside
// it.
const FlagRow* FindShort(char name) {
  const auto table = FlagTable();
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const FlagRow& row) { return row.shortName == name; });
  return it == table.end() ? nullptr : &*it;
}

std::string Shown(const FlagRow& row) {
  return "--" + std::string(row.name);
}

class Parser {
 public:
  explicit Parser(std::span<const char* const> args) : args_(args) {}

  FlagParse Run() {
    // next_ moves on before the argument is handled, so TakeSeparateValue finds the flag's value
    // at next_ and can step over it.
    for (next_ = 0; next_ < args_.size() && error_.empty();) {
      const std::string_view arg = args_[next_++];
      // After "--" a leading minus sign no longer makes a flag: "write -- -x.hex" names the file
      // -x.hex. A lone "-" is too short for both flag tests and is an operand as well.
      if (arg == "--") {
        onlyOperands_ = true;
      } else if (!onlyOperands_ && arg.size() > 2 && arg.substr(0, 2) == "--") {
        LongFlag(arg.substr(2));
      } else if (!onlyOperands_ && arg.size() > 1 && arg[0] == '-') {
        ShortFlag(arg.substr(1));
      } else {
        Operand(arg);
      }
    }
    if (error_.empty()) Check();
    return {request_, error_};
  }

 private:
  void LongFlag(std::string_view text) {
    const std::size_t equals = text.find('=');
    // "run=0x400" gives the name run. Without an equals sign, equals is npos and substr returns
    // the whole text.
    const std::string_view name = text.substr(0, equals);
    const FlagRow* row = FindLong(name);
    if (!row) {
      std::vector<std::string_view> names;
      for (const FlagRow& flag : FlagTable()) names.push_back(flag.name);
      // Names are compared without their dashes, which are put back only for the hint.
      const std::optional<std::string> closest = ClosestName(name, names);
      error_ = "unknown flag --" + std::string(name) +
               DidYouMean(closest ? std::optional<std::string>("--" + *closest) : std::nullopt);
      return;
    }
    if (equals != std::string_view::npos) {
      if (row->arity == Arity::None) {
        error_ = Shown(*row) + " takes no value";
        return;
      }
      // Passing true marks the value as written, so "--port=" is refused as empty instead of
      // passing for a flag without a value.
      Apply(*row, text.substr(equals + 1), true);
      return;
    }
    TakeSeparateValue(*row);
  }

  void ShortFlag(std::string_view text) {
    const FlagRow* row = FindShort(text[0]);
    if (!row) {
      error_ = "unknown flag -" + std::string(text);
      return;
    }
    // The rest of the argument is the value: -pCOM1 gives COM1. Letters are never split into
    // several flags, so -qv is refused.
    if (text.size() > 1) {
      if (row->arity != Arity::Required) {
        error_ = "unknown flag -" + std::string(text) + " (give flags one at a time)";
        return;
      }
      Apply(*row, text.substr(1), true);
      return;
    }
    TakeSeparateValue(*row);
  }

  void TakeSeparateValue(const FlagRow& row) {
    // An optional value counts only after an equals sign. In "--run 0x400" the second word is left
    // to Operand, as it could just as well be the file.
    if (row.arity != Arity::Required) {
      Apply(row, {}, false);
      return;
    }
    if (next_ >= args_.size()) {
      error_ = Shown(row) + " needs a value (" + std::string(row.valueName) + ")";
      return;
    }
    // Taken whatever it begins with: "--retries -1" reaches the row's own check, which refuses it.
    Apply(row, args_[next_++], true);
  }

  void Apply(const FlagRow& row, std::string_view value, bool given) {
    if (given && value.empty()) {
      error_ = Shown(row) + " needs a value (" + std::string(row.valueName) + ")";
      return;
    }
    // A repeated flag is noted and applied again: --port adds a port, the others overwrite what
    // they stored.
    given_.push_back(&row);
    error_ = row.apply(request_, value);
  }

  void Operand(std::string_view arg) {
    if (!commandSeen_) {
      const CommandRow* command = FindCommand(arg);
      if (!command) {
        error_ = UnknownCommand(arg);
        return;
      }
      commandSeen_ = true;
      request_.command = command->command;
      return;
    }
    const CommandRow& command = CommandRowOf(request_.command);
    const bool help = request_.command == Command::Help;
    // One operand at most. help is counted by topicSeen_, because its operand goes to helpTopic
    // and leaves file empty.
    if (command.operand.empty() || (help ? topicSeen_ : !request_.file.empty())) {
      error_ = std::string(command.name) + ": unexpected argument \"" + std::string(arg) + "\"";
      return;
    }
    if (help) {
      const CommandRow* topic = FindCommand(arg);
      if (!topic) {
        error_ = "help: " + UnknownCommand(arg);
        return;
      }
      topicSeen_ = true;
      request_.helpTopic = topic->command;
      return;
    }
    request_.file = std::string(arg);
  }

  // What only the whole line shows: flags the command does not take, a
  // missing operand, flags that contradict each other.
  void Check() {
    // Comes before every other rule, so "write --help" needs no FILE, and --version may follow a
    // command although its row names none.
    if (request_.help || request_.version) return;
    if (!commandSeen_) {
      error_ = "no command given";
      return;
    }
    const CommandRow& command = CommandRowOf(request_.command);
    for (const FlagRow* row : given_) {
      if ((row->commands & Bit(request_.command)) == 0) {
        error_ = std::string(command.name) + " does not take " + Shown(*row);
        return;
      }
    }
    // Only the first broken rule is reported. run and pack are asked through Given, not from the
    // request, because --reset sets request_.run too and the pack field does not tell which flag
    // set it. massErase is shared by --mass and --mass-erase, but the loop above has already
    // refused the one that does not fit the command.
    if (OperandRequired(command) && request_.file.empty()) {
      error_ = std::string(command.name) + " needs a " + std::string(command.operand);
    } else if (request_.quiet && request_.verbose) {
      error_ = "--quiet and --verbose contradict each other";
    } else if (request_.command == Command::Erase && !request_.massErase) {
      error_ = "erase needs --mass (write erases the pages it needs by itself)";
    } else if (request_.massErase && request_.onlyChanged) {
      error_ = "--mass-erase and --only-changed contradict each other";
    } else if (Given("run") && Given("reset")) {
      error_ = "--run and --reset contradict each other";
    } else if (Given("pack") && Given("no-pack")) {
      error_ = "--pack and --no-pack contradict each other";
    } else if (std::string records = RecordsConflict(); !records.empty()) {
      error_ = std::move(records);
    } else {
      CheckPorts(command);
    }
  }

  // What keeps the job log and serial flags from making sense together;
  // "" when nothing does.
  std::string RecordsConflict() const {
    // Unequal means that just one of the two was given.
    if (Given("serial") != Given("serial-counter")) {
      return "--serial ADDR and --serial-counter FILE go together";
    }
    if (Given("watch") && (Given("log") || Given("serial"))) {
      // The records name and number the file as it was read at the start;
      // a rebuilt file would be flashed under the first one's record.
      return std::string("--watch does not take ") + (Given("log") ? "--log" : "--serial") +
             ": log and number boards with single write jobs";
    }
    // Asking for --serial is enough, since the first test has tied --serial-counter to it.
    if ((Given("serial-format") || Given("serial-start")) && !Given("serial")) {
      return std::string(Given("serial-format") ? "--serial-format" : "--serial-start") +
             " needs --serial ADDR and --serial-counter FILE";
    }
    return "";
  }

  // Several boards are for write alone; "all" names every port there is.
  void CheckPorts(const CommandRow& command) {
    const auto& ports = request_.ports;
    // "all" counts as several ports even on its own: write takes it, but erase refuses it, and so
    // does --save.
    const bool all = std::find(ports.begin(), ports.end(), kAllPorts) != ports.end();
    if (all && ports.size() > 1) {
      error_ = "--port all names every port: give no other --port";
    } else if ((ports.size() > 1 || all) && request_.command != Command::Write) {
      error_ = std::string(command.name) + " takes one --port (write flashes several boards)";
    } else if ((ports.size() > 1 || all) && request_.save) {
      error_ = "--save takes one --port: the settings file stores one port";
    }
  }

  bool Given(std::string_view name) const {
    return std::any_of(given_.begin(), given_.end(),
                       [&](const FlagRow* row) { return row->name == name; });
  }

  std::span<const char* const> args_;
  std::size_t next_ = 0;
  bool onlyOperands_ = false;
  bool commandSeen_ = false;
  bool topicSeen_ = false;
  // Rows in the order given, repeats included; the pointers lead into the static flag table.
  std::vector<const FlagRow*> given_;
  FlagRequest request_;
  std::string error_;
};

// A lone word a letter or two away from a command ("wrte") that names no
// settings file there is: the flag form, which suggests the command,
// rather than a run on the default port with a new settings file.
bool LooksLikeMistypedCommand(std::string_view word) {
  if (word.find_first_of("/\\=\"") != std::string_view::npos || word.ends_with(".ini")) {
    return false;
  }
  std::error_code error;
  // ClosestName is asked first, so the disk is looked at only for a near miss. A path that can not
  // be checked counts as missing, since this overload of exists reports through error and does not
  // throw.
  return ClosestName(word, CommandNames()) &&
         !std::filesystem::exists(SettingsPathFromName(std::string(word)), error);
}

}  // namespace

bool IsFlagForm(std::span<const char* const> args) {
  // An empty line goes to ParseFlags, which answers "no command given".
  if (args.empty()) return true;
  const std::string_view first = args[0];
  if (FindCommand(first) != nullptr || (!first.empty() && first[0] == '-')) return true;
  if (args.size() == 1 && LooksLikeMistypedCommand(first)) return true;
  // A settings name alone, or options "xx=VALUE" with or without a name (and
  // perhaps a mistyped token among them), are the settings-file form;
  // anything else is a mistyped command.
  const auto isOption = [](std::string_view arg) {
    // af=app.hex is an option: two letters, then the equals sign. The casts are needed because
    // isalpha is undefined for the negative char values that bytes above 127 can have.
    return arg.size() >= 3 && arg[2] == '=' && std::isalpha(static_cast<unsigned char>(arg[0])) &&
           std::isalpha(static_cast<unsigned char>(arg[1]));
  };
  // "station4 app.hex" holds no option and is the flag form's; "station4 af=app.hex" is the
  // settings-file form's.
  return args.size() > 1 && std::none_of(args.begin(), args.end(), isOption);
}

FlagParse ParseFlags(std::span<const char* const> args) {
  return Parser(args).Run();
}

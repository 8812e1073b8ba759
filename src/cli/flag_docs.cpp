/*
 * Builds the help texts, the two manual pages and the bash completion script as plain strings out
 * of the command, flag, exit status and settings tables. Small helpers each turn one table into
 * one fragment, and the public functions join these fragments with fixed text. Sentences that the
 * terminal and a manual page share are kept once as constants: the terminal texts pass them
 * through Wrap, the manual pages through Roff. Commands and flags appear in the order of their
 * tables, so a new row shows up in help and manual with no edit here.
 */
#include "cli/flag_docs.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

#include "cli/doc_text.h"
#include "cli/flag_table.h"
#include "config/program_version.h"
#include "config/settings_table.h"

namespace {

// One option of the settings-file form, as help lists it: "  cp=PORT   the
// serial port ...".
std::string SettingsFormOptionLine(std::string_view option, std::string_view value,
                                   std::string_view help) {
  // Help starts at column 12, counted from 0: "  aa=y" has 6 characters and gets 6 blanks.
  constexpr std::size_t kHelpColumn = 12;
  std::string line = "  " + std::string(option) + std::string(value);
  // The + 1 keeps at least one blank before the help when the option is too long for the column: a
  // 14-character line grows to 15.
  line.resize(std::max(kHelpColumn, line.size() + 1), ' ');
  return line + std::string(help) + "\n";
}

// The settings-file form's options, from the settings table: the file
// option first, then unattended mode, then the others in the table's order.
std::string SettingsFormOptions() {
  // Shown as it stands between .nf and .fi in the manual pages, so its line breaks are made by
  // hand. It must end with a newline, because the .fi that follows is a request only at the start
  // of a line.
  std::string text =
      "SETTINGS names the settings file (\".ini\" is added); without it the file is\n"
      "pelwick.ini in the user's folder, ~/.config/pelwick/ (%APPDATA%\\pelwick\\ on\n"
      "Windows), or beside the program when it runs from a folder of its own that\n"
      "it may write (a build tree, an unpacked zip). Options are written into the\n"
      "settings file and hold for later runs too. They are separated by single\n"
      "blanks:\n";
  // A yes/no row shows y|n whatever its valueName holds; rows of other kinds show valueName.
  const auto line = [](const SettingRow& row) {
    return SettingsFormOptionLine(
        row.option, row.kind == SettingKind::kYesNo ? "y|n" : row.valueName, row.help);
  };
  // Filled by the second loop and turned into the closing sentence about stored case, so that
  // sentence follows the table.
  std::vector<std::string> lowerCased;
  // A row with a null option has no command-line form and is left out. The null test has to come
  // before line(row), which makes a string_view from the pointer.
  for (const SettingRow& row : SettingRows()) {
    if (row.option != nullptr && row.kind == SettingKind::kFile) text += line(row);
  }
  // This line is written by hand, not read from a row, so a row for aa= in the table would list it
  // twice.
  text += SettingsFormOptionLine("aa=", "y", "unattended mode (always on in pelwick-cli)");
  for (const SettingRow& row : SettingRows()) {
    if (row.option == nullptr || row.kind == SettingKind::kFile) continue;
    text += line(row);
    // A yes/no value is stored as Yes or No whatever its case.
    if (row.lowerCased && row.kind != SettingKind::kYesNo) lowerCased.emplace_back(row.option);
  }
  // Joins the options as a sentence would: one stands alone, two become "A and B", three "A, B and
  // C". The test for i == 0 comes first, so a single entry, which is also the last one, gets no "
  // and " before it.
  std::string named;
  for (std::size_t i = 0; i < lowerCased.size(); ++i) {
    named += (i == 0 ? "" : i + 1 == lowerCased.size() ? " and " : ", ") + lowerCased[i];
  }
  return text + "Options may come in any order. y|n: n..., 0, false and off (any letter\n" +
         "case) mean no, anything else yes. " + named + " are stored in lower\n" +
         "case; every other value as given.\n";
}

// How the two forms are told apart.
constexpr std::string_view kSettingsNameRule =
    "A SETTINGS name that is also a command's name (help, version, write, ...) runs the "
    "command: name such a settings file with its \".ini\" or a folder (help.ini, ./help).";

// Goes through Wrap for the terminal and through Roff for the ENVIRONMENT section, so it has to
// stay plain prose without line breaks or roff codes.
constexpr std::string_view kProbeTimeout =
    "PELWICK_PROBE_TIMEOUT=SECONDS: how long to wait for the board's ID string (default 60; 0 "
    "waits without limit).";

// The status 130 is only text here; the list of statuses comes from ExitStatusTable, and the two
// have to agree.
constexpr std::string_view kStopText =
    "Ctrl-C (or SIGTERM) stops the job at its next packet: a line says what the board holds "
    "(not changed, erased, part of the file written, or written but not verified), the port is "
    "closed and the exit status is 130. A second Ctrl-C ends pelwick-cli at once.";

// The names program files usually have, as a shell case pattern.
constexpr std::string_view kProgramFilePatterns =
    "*.hex|*.ihx|*.elf|*.axf|*.out|*.srec|*.s19|*.s28|*.s37|*.mot|*.bin";

// Shared by WindowHelpText and the DESCRIPTION of the window's manual page.
constexpr std::string_view kWindowText =
    "Opens the pelwick window, which flashes a program file (Intel HEX, S-record, ELF, or a raw "
    "binary placed at [pelwick] LoadAddress) into a board whose boot loader listens on a serial "
    "port. The settings file and the options are those of pelwick-cli's "
    "settings-file form; with aa=y the window starts the job at once and the exit status tells "
    "how it went. Without a display, aa=y runs the job in the terminal instead. F1 in the window "
    "opens the help pages.";

// Names the commands of a set in table order: the set of --retries gives "write, erase".
// Command::None has no row in the table, so its bit adds nothing, and a set with that bit alone
// gives an empty string.
std::string CommandsOf(CommandSet set) {
  std::string names;
  for (const CommandRow& command : CommandTable()) {
    if (set & Bit(command.command))
      names += (names.empty() ? "" : ", ") + std::string(command.name);
  }
  return names;
}

// roff: a backslash printed as such, a minus sign that stays one (flags
// are copied from the page), and no line that roff takes for a request.
std::string Roff(std::string_view text) {
  std::string out;
  // Starts true so that a text which itself begins with a dot is covered. If such a fragment lands
  // in the middle of a line, the extra \& prints nothing and does no harm.
  bool lineStart = true;
  for (const char c : text) {
    // \& has no width: ".ini" at the start of a line becomes "\&.ini" and is printed, where roff
    // would otherwise look for a request of that name.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    // The Windows path in SettingsFormOptions needs this: roff reads a bare backslash as the start
    // of an escape.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    // Set after the character is copied, so it speaks of the next one.
    lineStart = c == '\n';
  }
  return out;
}

// Each status becomes a .TP entry: the number is the bold tag, the meaning the indented text below
// it. Both manual pages include this section.
std::string ExitStatusRoff() {
  std::string out = ".SH EXIT STATUS\n";
  for (const ExitStatusRow& exit : ExitStatusTable()) {
    out += ".TP\n.B " + std::to_string(exit.status) + "\n" + Roff(exit.meaning) + "\n";
  }
  return out;
}

// Only the two inserted texts go through Roff; the literals already hold roff codes, which Roff
// would turn into printed text. .nf and .fi keep the lines of the option list as they are.
std::string SettingsFormRoff() {
  return ".SH SETTINGS-FILE FORM\n.B pelwick-cli\n[\\fISETTINGS\\fR[.ini]] [af=\\fIFILE\\fR] "
         "[aa=y] [\\fIOPTION\\fR=\\fIVALUE\\fR ...]\n.PP\nThe form that the window shares, kept "
         "for the scripts written for it. " +
         Roff(kSettingsNameRule) + "\n.PP\n.nf\n" + Roff(SettingsFormOptions()) + ".fi\n";
}

// The words that complete after `--` for one command.
std::string FlagWords(Command command) {
  // For write, the --port row gives "--port -p" and the --run row "--run --run=". A flag with an
  // optional value is offered both bare and ready for its value, since the parser takes that value
  // only after an equals sign. Command::None gives the flags offered before a command is typed.
  std::string words;
  for (const FlagRow& flag : FlagTable()) {
    if ((flag.commands & Bit(command)) == 0) continue;
    words += (words.empty() ? "" : " ") + std::string("--") + std::string(flag.name);
    if (flag.arity == Arity::Optional) words += " --" + std::string(flag.name) + "=";
    if (flag.shortName) words += std::string(" -") + flag.shortName;
  }
  return words;
}

// The flags, long and short, whose value is of `kind`, as a case pattern.
std::string FlagsTaking(ValueKind kind) {
  // ValueKind::Port gives "--port|-p" and ValueKind::File "--log|--serial-counter". BashCompletion
  // puts the result right before the closing bracket of a case branch, so each kind it asks for
  // needs at least one flag: an empty pattern would be a syntax error in the script.
  std::string pattern;
  for (const FlagRow& flag : FlagTable()) {
    if (flag.completes != kind) continue;
    pattern += (pattern.empty() ? "" : "|") + std::string("--") + std::string(flag.name);
    if (flag.shortName) pattern += std::string("|-") + flag.shortName;
  }
  return pattern;
}

}  // namespace

std::string CliHelpText() {
  std::string text =
      "Usage: pelwick-cli COMMAND [FILE] [FLAGS]\n"
      "       pelwick-cli [SETTINGS[.ini]] [af=FILE] [aa=y] [OPTION=VALUE ...]\n"
      "Flashes a program file (Intel HEX, S-record, ELF or raw binary) into a board\n"
      "whose boot loader listens on a serial port. Lines go to standard output, errors to standard "
      "error, and the exit\n"
      "status tells how the job went.\n\nCommands:\n";
  for (const CommandRow& command : CommandTable()) {
    std::string head = "  " + std::string(command.name);
    if (!command.operand.empty()) head += " " + std::string(command.operand);
    // Summaries start at column 18: "  write FILE" has 12 characters and gets 6 blanks. The size
    // is compared before it is subtracted because it is unsigned, and 18 - 20 would wrap to a huge
    // count; a head that long gets one blank.
    text += head + std::string(head.size() < 18 ? 18 - head.size() : 1, ' ') +
            std::string(command.summary) + "\n";
  }
  text += "\nFlags (the commands that take them in brackets):\n";
  for (const FlagRow& flag : FlagTable()) {
    // The names have a line of their own, so a long pair of names can not push the help out of its
    // column.
    text += "  " + FlagNames(flag) + "\n";
    text +=
        Wrap(std::string(flag.help) + " [" + CommandsOf(flag.commands & ~Bit(Command::None)) + "]",
             8, 79);
  }
  text +=
      "\nThe port, baud rate, part and run address default to the settings file's\n"
      "(--settings); the flag form writes it only with --save.\n\n" +
      Wrap(kStopText, 0, 79) + "\nSettings-file form:\n" + Wrap(kSettingsNameRule, 0, 79);
  text += SettingsFormOptions();
  text += "\n" + Wrap(kProbeTimeout, 0, 79) + "\nExit status:\n";
  for (const ExitStatusRow& exit : ExitStatusTable()) {
    // The number is padded to 5 characters, so 130 gets 2 blanks. The subtraction is unsigned, so
    // a status may have no more than 5 characters.
    const std::string status = std::to_string(exit.status);
    text += "  " + status + std::string(5 - status.size(), ' ') + std::string(exit.meaning) + "\n";
  }
  return text;
}

namespace {

// A man page's title line: the page's name and the programs' version.
std::string TitleLine(std::string_view name) {
  // After the name, .TH takes the manual section, date, source and manual title; the version goes
  // in as part of the source.
  return ".TH " + std::string(name) + " 1 \"\" \"pelwick " + kProgramVersion +
         "\" \"User Commands\"\n";
}

}  // namespace

// The literals here are roff source with their own \- and \f codes and stay out of Roff. Flag
// names, help texts and shared constants are plain and go through it. Each piece ends with a
// newline, because the next one opens with a request that must start a line.
std::string CliManPage() {
  std::string page =
      TitleLine("PELWICK-CLI") +
      ".SH NAME\npelwick\\-cli \\- flash a program file into a board's boot loader\n"
      ".SH SYNOPSIS\n.B pelwick\\-cli\n\\fICOMMAND\\fR [\\fIFILE\\fR] [\\fIFLAGS\\fR]\n.br\n"
      ".B pelwick\\-cli\n[\\fISETTINGS\\fR[.ini]] [af=\\fIFILE\\fR] [aa=y] "
      "[\\fIOPTION\\fR=\\fIVALUE\\fR ...]\n"
      ".SH DESCRIPTION\n"
      "pelwick\\-cli waits for the board's boot loader on a serial port, checks that the board "
      "is the part named, erases the pages the file touches, writes the file, verifies it and "
      "can start it. Lines go to standard output, errors to standard error; on a terminal a "
      "labelled progress bar shows each pass. The exit status tells how the job went.\n"
      ".SH COMMANDS\n";
  for (const CommandRow& command : CommandTable()) {
    // Name and operand go in without Roff, so a command name with a minus sign or backslash would
    // need escaping here.
    page += ".TP\n.B " + std::string(command.name);
    if (!command.operand.empty()) page += " \\fI" + std::string(command.operand) + "\\fR";
    // The full stop after the summary is added here, so summaries in the table carry none, while
    // details are whole sentences.
    page += "\n" + Roff(command.summary) + ". " + Roff(command.details) + "\n";
  }
  page += ".SH FLAGS\n";
  for (const FlagRow& flag : FlagTable()) {
    page += ".TP\n.B " + Roff(FlagNames(flag)) + "\n" + Roff(flag.help) + " (" +
            CommandsOf(flag.commands & ~Bit(Command::None)) + ")\n";
  }
  page +=
      ".PP\nThe port, baud rate, part and run address default to those of the settings file "
      "(\\-\\-settings); the flag form writes the file only with \\-\\-save. A usage error ends "
      "with status 64 before any port is opened or file written.\n.PP\n" +
      Roff(kStopText) + "\n";
  page += SettingsFormRoff();
  page += ".SH ENVIRONMENT\n.TP\n.B PELWICK_PROBE_TIMEOUT\n" + Roff(kProbeTimeout) + "\n";
  page += ExitStatusRoff();
  page +=
      ".SH EXAMPLES\n.nf\npelwick\\-cli ports\npelwick\\-cli write app.hex \\-\\-port auto "
      "\\-\\-part TOLM3107 \\-\\-baud 115200 \\-\\-run\npelwick\\-cli write app.hex \\-\\-port "
      "ttyUSB0 \\-\\-part TOLM3107 \\-\\-json\npelwick\\-cli erase \\-\\-mass \\-\\-port "
      "ttyUSB0 \\-\\-part TOLM3107\n.fi\n"
      ".SH SEE ALSO\n.BR pelwick (1)\n";
  return page;
}

// Shares the option list and the exit statuses with the pelwick-cli page but shows no commands or
// flags: its synopsis has the settings-file form only.
std::string WindowManPage() {
  return TitleLine("PELWICK") +
         ".SH NAME\npelwick \\- desktop window that flashes program files into a board's "
         "boot loader\n"
         ".SH SYNOPSIS\n.B pelwick\n[\\fISETTINGS\\fR[.ini]] [af=\\fIFILE\\fR] [aa=y] "
         "[\\fIOPTION\\fR=\\fIVALUE\\fR ...]\n"
         ".SH DESCRIPTION\n" +
         Roff(kWindowText) + "\n.SH OPTIONS\n.nf\n" + Roff(SettingsFormOptions()) + ".fi\n" +
         ExitStatusRoff() + ".SH SEE ALSO\n.BR pelwick\\-cli (1)\n";
}

// Gives just the usage line and the description; the option list stands in the manual page and in
// CliHelpText.
std::string WindowHelpText() {
  return "Usage: pelwick [SETTINGS[.ini]] [af=FILE] [aa=y] [OPTION=VALUE ...]\n" +
         Wrap(kWindowText, 0, 79);
}

// The tables are read when the script is made, but ports and parts are asked at each completion by
// running the program being completed with "ports -q" or "parts -q". The script first looks for
// the command, then completes a value if the word before the cursor is a flag that takes one, and
// only then offers flags, command names or files.
std::string BashCompletion() {
  // Joined by blanks because compgen -W splits its word list there.
  std::string commands;
  for (const CommandRow& command : CommandTable()) {
    commands += (commands.empty() ? "" : " ") + std::string(command.name);
  }
  // One case branch per command, each setting flags to the words FlagWords gives for it.
  std::string perCommand;
  for (const CommandRow& command : CommandTable()) {
    perCommand +=
        "    " + std::string(command.name) + ") flags=\"" + FlagWords(command.command) + "\" ;;\n";
  }
  // For --port=tty bash hands over the words --port, = and tty. With the cursor on tty, prev is
  // the equals sign and the script steps back once more to --port; with the cursor on the equals
  // sign, cur is emptied and prev is --port already. File names are lower-cased by ${file,,}
  // before they are compared, so APP.HEX matches as long as kProgramFilePatterns stays in lower
  // case.
  return "# bash completion for pelwick-cli, made from its table of flags\n"
         "_pelwick_cli() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local program=${COMP_WORDS[0]} command= flags i\n"
         "  # --flag=VALUE: bash splits at the '='.\n"
         "  if [[ $cur == = ]]; then cur=; prev=${COMP_WORDS[COMP_CWORD-1]}; fi\n"
         "  if [[ $prev == = ]]; then prev=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in " +
         [&] {
           // Turns "write erase run" into the case pattern "write|erase|run", which works because
           // no command name holds a blank.
           std::string pattern = commands;
           for (char& c : pattern) c = c == ' ' ? '|' : c;
           return pattern;
         }() +
         ") command=${COMP_WORDS[i]}; break ;; esac\n"
         "  done\n"
         "  case $prev in\n"
         "    " +
         FlagsTaking(ValueKind::Port) +
         ")\n"
         "      COMPREPLY=($(compgen -W \"$(\"$program\" ports -q 2>/dev/null) auto all\" -- "
         "\"$cur\"))"
         "; return ;;\n"
         "    " +
         FlagsTaking(ValueKind::Part) +
         ")\n"
         "      COMPREPLY=($(compgen -W \"$(\"$program\" parts -q 2>/dev/null)\" -- \"$cur\")); "
         "return ;;\n"
         "    " +
         FlagsTaking(ValueKind::Baud) +
         ")\n"
         "      COMPREPLY=($(compgen -W \"9600 19200 38400 57600 115200 230400\" -- \"$cur\")); "
         "return ;;\n"
         "    " +
         FlagsTaking(ValueKind::Settings) + "|" + FlagsTaking(ValueKind::File) +
         ")\n"
         "      COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
         "    " +
         FlagsTaking(ValueKind::Number) +
         ")\n"
         "      COMPREPLY=($(compgen -W \"0 1 2 3\" -- \"$cur\")); return ;;\n"
         "  esac\n"
         "  case $command in\n" +
         perCommand + "    *) flags=\"" + FlagWords(Command::None) +
         "\" ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$flags\" -- \"$cur\"))\n"
         "  elif [[ -z $command ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         commands +
         "\" -- \"$cur\"))\n"
         "  elif [[ $command == write ]]; then\n"
         "    compopt -o filenames 2>/dev/null\n"
         "    local file\n"
         "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
         "    while IFS= read -r file; do\n"
         "      case ${file,,} in\n"
         "        " +
         std::string(kProgramFilePatterns) +
         ") COMPREPLY+=(\"$file\") ;;\n"
         "      esac\n"
         "    done < <(compgen -f -- \"$cur\")\n"
         "  elif [[ $command == log ]]; then\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -F _pelwick_cli pelwick-cli\n";
}

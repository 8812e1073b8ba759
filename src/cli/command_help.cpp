/*
 * Builds one command's help from its table row and the shared flag table, wrapped to a fixed
 * width.
 */
#include "cli/command_help.h"

#include "cli/doc_text.h"

namespace {

// The width help is wrapped to.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kFlagHelpIndent = 8;

}  // namespace

std::string CommandHelpText(Command command) {
  const CommandRow& row = CommandRowOf(command);
  std::string text = "Usage: pelwick-cli " + std::string(row.name);
  if (!row.operand.empty()) text += " " + std::string(row.operand);
  // The full stop is added here, so a summary must end without one.
  text += " [FLAGS]\n" + Wrap(std::string(row.summary) + ".", 0, kHelpWidth) + "\n" +
          Wrap(row.details, 0, kHelpWidth) + "\nFlags:\n";
  for (const FlagRow& flag : FlagTable()) {
    // `commands` is a bit set, so one flag row can serve several commands.
    if ((flag.commands & Bit(command)) == 0) continue;
    text += "  " + FlagNames(flag) + "\n" + Wrap(flag.help, kFlagHelpIndent, kHelpWidth);
  }
  return text +
         "\n'pelwick-cli --help' shows every command, the settings-file form and the exit "
         "statuses.\n";
}

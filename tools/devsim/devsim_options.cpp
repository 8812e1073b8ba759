/*
 * Turns the command line into a DevsimOptions, or into a message that says what is wrong with it.
 * ParseDevsimOptions walks the arguments once and takes a value for each option but --help, -h and
 * --asleep. It looks the name up in the table of counts first; a name not found there goes to
 * SetTextOption, which also reports unknown options. Settings gather in a local object that
 * reaches the result only after the last argument has passed, so an error never leaves half-filled
 * options behind.
 */
#include "devsim_options.h"

#include <cstdint>
#include <string_view>

// The text repeats numbers that live elsewhere: the 24 bytes of --id are checked in SetTextOption,
// and the 300 of --split-delay is the default in DevsimOptions. Change them together.
const char* const kDevsimUsage =
    "usage: pelwick-devsim [options]\n"
    "A simulated boot loader on a pseudo-terminal; prints the terminal's path first.\n"
    "  --link PATH         also make a symlink PATH to the terminal\n"
    "  --id TEXT           the ID string (at most 24 bytes)\n"
    "  --log FILE          append one line per packet\n"
    "  --dump FILE         write the 128 KB flash at exit and whenever the host closes\n"
    "  --refuse CMD:N      answer 0x15 to the N-th packet of CMD (E, W, V, R); repeatable\n"
    "  --silent-from N     answer nothing from the N-th packet on\n"
    "  --asleep            answer nothing at all, not even a probe (no boot loader)\n"
    "  --noise TEXT        answer the first probe after each reset with TEXT\n"
    "  --split N           send the ID in two writes, N bytes first\n"
    "  --split-delay MS    the pause between them (default 300)\n"
    "  --late MS           answers leave MS ms after the packet's last byte\n"
    "  --baud RATE         emulate the wire time of RATE baud\n"
    "  --latency-us N      answers leave N us after their wire time (a USB adapter)\n"
    "  --drop-answer K     carry out the K-th packet but lose its answer, once\n"
    "  --extra-answer K    answer the K-th packet twice, once\n"
    "  --flash FILE        start with the 128 KB flash FILE holds (as --dump writes it)\n";

namespace {

// Decimal digits only, no sign, no overflow.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  // Twelve digits give at most 999999999999, far below the 64-bit limit, so the loop below needs
  // no overflow check. Leading zeros count towards the twelve.
  if (text.empty() || text.size() > 12) return {};
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// With this as the upper bound, the twelve digits of ParseCount are the real limit.
constexpr std::uint64_t kNoLimit = UINT64_MAX;

// An option whose value is a count, and the counts it takes.
struct NumberOption {
  std::string_view name;
  std::uint64_t least;
  std::uint64_t most;
  const char* expected;  // what the usage error asks for
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*set)(DevsimOptions&, std::uint64_t);
};

// The bounds are checked before set runs, which is why the setters can convert without looking:
// the largest --baud, 100000000, fits 32 bits. Options whose field uses 0 for "never" or "none"
// start at 1 here, so that 0 is a usage error.
const NumberOption kNumberOptions[] = {
    {"--silent-from", 1, kNoLimit, "a number from 1",
     [](DevsimOptions& o, std::uint64_t n) { o.silentFrom = n; }},
    {"--split", 0, kNoLimit, "a number",
     [](DevsimOptions& o, std::uint64_t n) { o.split = static_cast<std::size_t>(n); }},
    {"--split-delay", 0, 600000, "milliseconds",
     [](DevsimOptions& o, std::uint64_t n) { o.splitDelay = std::chrono::milliseconds(n); }},
    {"--late", 0, 600000, "milliseconds",
     [](DevsimOptions& o, std::uint64_t n) { o.late = std::chrono::milliseconds(n); }},
    {"--baud", 1, 100000000, "a rate",
     [](DevsimOptions& o, std::uint64_t n) { o.baud = static_cast<std::uint32_t>(n); }},
    {"--latency-us", 0, 600'000'000, "microseconds",
     [](DevsimOptions& o, std::uint64_t n) { o.latency = std::chrono::microseconds(n); }},
    {"--drop-answer", 1, kNoLimit, "a number from 1",
     [](DevsimOptions& o, std::uint64_t n) { o.dropAnswer = n; }},
    {"--extra-answer", 1, kNoLimit, "a number from 1",
     [](DevsimOptions& o, std::uint64_t n) { o.extraAnswer = n; }},
};

const NumberOption* FindNumberOption(std::string_view name) {
  for (const NumberOption& option : kNumberOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// --refuse CMD:N. Gives why the value is wrong, or nothing.
std::optional<std::string> AddRefusal(DevsimOptions& o, std::string_view value) {
  // "W:3" gives 3, while "W:" is too short and gives nothing. An empty value fails here too, and
  // the test of n comes first below, so value[0] is not read from an empty view.
  const std::optional<std::uint64_t> n =
      value.size() > 2 && value[1] == ':' ? ParseCount(value.substr(2)) : std::nullopt;
  if (!n || *n == 0 || std::string_view("EWVR").find(value[0]) == std::string_view::npos) {
    return "--refuse: expected CMD:N with CMD one of E, W, V, R and N from 1";
  }
  // Repeats add up: W:1 and W:3 refuse the first and third W packets, and the same pair given
  // twice counts once.
  o.refuse[value[0]].insert(*n);
  return std::nullopt;
}

// Every option with a value that is not a count. Gives why the option or
// its value is wrong, or nothing.
std::optional<std::string> SetTextOption(DevsimOptions& o, const std::string& name,
                                         const std::string& value) {
  if (name == "--link") {
    o.link = value;
  } else if (name == "--id") {
    if (value.size() > 24) return "--id: at most 24 bytes";
    o.id = value;
  } else if (name == "--log") {
    o.logPath = value;
  } else if (name == "--dump") {
    o.dumpPath = value;
  } else if (name == "--flash") {
    o.flashPath = value;
  } else if (name == "--refuse") {
    return AddRefusal(o, value);
  } else if (name == "--noise") {
    // An empty TEXT still sets the optional, so the board then spends the first probe after a
    // reset on sending nothing.
    o.noise = value;
  } else {
    return "unknown option " + name;
  }
  return std::nullopt;
}

}  // namespace

ParsedOptions ParseDevsimOptions(const std::vector<std::string>& args) {
  ParsedOptions result;
  DevsimOptions o;
  // Returns a copy of result with the reason set; its options are still empty, which is how the
  // caller knows of the error.
  const auto fail = [&result](std::string why) {
    result.error = std::move(why);
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help" || name == "-h") {
      // Here both options and error stay empty, so a caller has to look at help before it treats
      // empty options as a usage error.
      result.help = true;
      return result;
    }
    if (name == "--asleep") {
      o.asleep = true;
      continue;
    }
    if (i + 1 >= args.size()) return fail("missing value for " + name);
    // The next argument is the value whatever it looks like: "--log --asleep" logs to a file named
    // --asleep and leaves the board awake.
    const std::string& value = args[++i];
    if (const NumberOption* option = FindNumberOption(name)) {
      const std::optional<std::uint64_t> number = ParseCount(value);
      if (!number || *number < option->least || *number > option->most) {
        return fail(name + ": expected " + option->expected);
      }
      option->set(o, *number);
    } else if (auto error = SetTextOption(o, name, value)) {
      return fail(std::move(*error));
    }
  }
  result.options = std::move(o);
  return result;
}

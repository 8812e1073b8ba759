#include "devsim_options.h"

#include <string_view>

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
    "  --drop-answer K     carry out the K-th packet but lose its answer, once\n";

namespace {

// Decimal digits only, no sign, no overflow.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  if (text.empty() || text.size() > 12) return {};
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

ParsedOptions ParseDevsimOptions(const std::vector<std::string>& args) {
  ParsedOptions result;
  DevsimOptions o;
  const auto fail = [&result](std::string why) {
    result.error = std::move(why);
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help" || name == "-h") {
      result.help = true;
      return result;
    }
    if (name == "--asleep") {
      o.asleep = true;
      continue;
    }
    if (i + 1 >= args.size()) return fail("missing value for " + name);
    const std::string& value = args[++i];
    const std::optional<std::uint64_t> number = ParseCount(value);
    if (name == "--link") {
      o.link = value;
    } else if (name == "--id") {
      if (value.size() > 24) return fail("--id: at most 24 bytes");
      o.id = value;
    } else if (name == "--log") {
      o.logPath = value;
    } else if (name == "--dump") {
      o.dumpPath = value;
    } else if (name == "--refuse") {
      const std::string_view v = value;
      const std::optional<std::uint64_t> n =
          v.size() > 2 && v[1] == ':' ? ParseCount(v.substr(2)) : std::nullopt;
      if (!n || *n == 0 || std::string_view("EWVR").find(v[0]) == std::string_view::npos) {
        return fail("--refuse: expected CMD:N with CMD one of E, W, V, R and N from 1");
      }
      o.refuse[v[0]].insert(*n);
    } else if (name == "--silent-from") {
      if (!number || *number == 0) return fail("--silent-from: expected a number from 1");
      o.silentFrom = *number;
    } else if (name == "--noise") {
      o.noise = value;
    } else if (name == "--split") {
      if (!number) return fail("--split: expected a number");
      o.split = static_cast<std::size_t>(*number);
    } else if (name == "--split-delay") {
      if (!number || *number > 600000) return fail("--split-delay: expected milliseconds");
      o.splitDelay = std::chrono::milliseconds(*number);
    } else if (name == "--late") {
      if (!number || *number > 600000) return fail("--late: expected milliseconds");
      o.late = std::chrono::milliseconds(*number);
    } else if (name == "--baud") {
      if (!number || *number == 0 || *number > 100000000) return fail("--baud: expected a rate");
      o.baud = static_cast<std::uint32_t>(*number);
    } else if (name == "--latency-us") {
      if (!number || *number > 600'000'000) return fail("--latency-us: expected microseconds");
      o.latency = std::chrono::microseconds(*number);
    } else if (name == "--drop-answer") {
      if (!number || *number == 0) return fail("--drop-answer: expected a number from 1");
      o.dropAnswer = *number;
    } else {
      return fail("unknown option " + name);
    }
  }
  result.options = std::move(o);
  return result;
}

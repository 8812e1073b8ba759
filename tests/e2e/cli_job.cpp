/*
 * Builds the command line and input file of a pelwick-cli job, and predicts and checks the packets
 * that job should send to the board. RunCli starts the program with the arguments CliArguments
 * assembles. ExpectedPackets derives the packet list from the same records that WriteHex puts in
 * the file, and ComparePackets holds it against the board's log. HasLinesInOrder and PacketSummary
 * serve looser checks of the output and the log.
 */
#include "e2e/cli_job.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace {

// Two upper-case digits a byte; `first + count` must not exceed the size of `bytes`, as nothing
// here checks it.
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t count) {
  std::string text;
  char pair[3];
  for (std::size_t i = first; i < first + count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

// The reader hands out addresses of files linked at 0x80000 without that
// bit, so the board sees them inside its window.
std::uint32_t WireAddress(std::uint32_t address) {
  return address & ~0x80000u;
}

}  // namespace

std::vector<std::string> CliArguments(const Board& board, const std::string& hexPath,
                                      const std::vector<std::string>& options) {
  const std::string program = PELWICK_BIN_DIR "/pelwick-cli";
  std::vector<std::string> args = {program, board.Dir() + "/run", "af=" + hexPath,
                                   "aa=y",  "cp=" + board.Link(), "cb=115200"};
  // The options go last, so a "cb=9600" among them follows the default "cb=115200" instead of
  // replacing it.
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

Program::Result RunCli(const Board& board, const std::string& hexPath,
                       const std::vector<std::string>& options,
                       const std::vector<std::string>& env) {
  return RunProgram(CliArguments(board, hexPath, options), env, std::chrono::seconds(60));
}

std::string WriteHex(const Board& board, const std::string& name,
                     const std::vector<HexRec>& records, bool endRecord) {
  std::string path = board.Dir() + "/" + name;
  WriteFile(path, HexText(records, endRecord));
  return path;
}

std::vector<LoggedPacket> ExpectedPackets(const std::vector<HexRec>& records,
                                          const JobShape& shape) {
  std::vector<HexRec> sent;
  sent.reserve(records.size());
  for (const auto& record : records) {
    sent.push_back(shape.halfwords ? PaddedToHalfwords(record) : record);
  }
  // The set gives each page once and in ascending order, whatever the order of the records.
  // Addresses are folded into 0x20000 bytes first: 16 bytes at 0x01F8 touch pages 0 and 1, and
  // 0x80000 falls in page 0.
  std::set<std::uint32_t> pages;
  for (const auto& record : sent) {
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      pages.insert(((record.address + i) % 0x20000) / 512);
    }
  }
  std::vector<LoggedPacket> packets;
  // All erases come before the first write, and the writes keep the order of the records.
  if (shape.program) {
    for (const auto page : pages) {
      packets.push_back({'E', page * 512, "01", "06"});
    }
    for (const auto& record : sent) {
      // A record longer than 250 bytes is split: 255 bytes become packets of 250 and 5, the second
      // 250 further on.
      for (std::size_t done = 0; done < record.data.size(); done += 250) {
        const std::size_t count = std::min<std::size_t>(250, record.data.size() - done);
        packets.push_back({'W', WireAddress(record.address) + static_cast<std::uint32_t>(done),
                           Hex(record.data, done, count), "06"});
      }
    }
  }
  if (shape.verify) {
    const auto flash = FlashAfter(records);
    for (const auto page : pages) {
      // The page's last four bytes go to 0x80000000 ahead of the page's own packet, whose data is
      // left empty so that ComparePackets accepts whatever was sent.
      packets.push_back({'V', 0x80000000u, Hex(flash, page * 512 + 508, 4), "06"});
      packets.push_back({'V', page * 512, "", "06"});
    }
  }
  if (shape.run) {
    packets.push_back({'R', *shape.run, "-", "06"});
  }
  return packets;
}

std::string ComparePackets(const std::vector<LoggedPacket>& actual,
                           const std::vector<LoggedPacket>& expected) {
  std::ostringstream difference;
  // Running to the longer of the two lists makes a missing or surplus packet at the end a
  // difference too.
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    if (i >= actual.size() || i >= expected.size()) {
      difference << "packet " << i << ": " << (i >= actual.size() ? "missing" : "unexpected")
                 << " (" << actual.size() << " sent, " << expected.size() << " expected)";
      return difference.str();
    }
    const auto& a = actual[i];
    const auto& e = expected[i];
    if (a.command != e.command || a.address != e.address || a.answer != e.answer ||
        (!e.data.empty() && a.data != e.data)) {
      difference << "packet " << i << ": sent " << a.command << " " << std::hex << a.address << " "
                 << a.data << " " << a.answer << ", expected " << e.command << " " << e.address
                 << " " << e.data << " " << e.answer;
      return difference.str();
    }
  }
  return "";
}

bool HasLinesInOrder(const std::string& out, const std::vector<std::string>& lines) {
  std::istringstream in(out);
  std::string line;
  std::size_t next = 0;
  // One pass over the output: other lines may stand between the wanted ones, a line wanted twice
  // must appear twice, and an empty list is found at once.
  while (next < lines.size() && std::getline(in, line)) {
    if (line == lines[next]) {
      ++next;
    }
  }
  return next == lines.size();
}

std::string PacketSummary(const std::vector<LoggedPacket>& log) {
  std::string summary;
  for (const auto& packet : log) {
    summary += (summary.empty() ? "" : " ") + std::string(1, packet.command) + packet.answer;
  }
  return summary;
}

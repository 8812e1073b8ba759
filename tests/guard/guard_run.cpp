#include "guard/guard_run.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>

#include "support/hex_text.h"

namespace {

constexpr std::uint32_t kPageSize = 512;
// The flash below the boot loader's kernel (0x1F800 of the 128 KB window).
constexpr std::uint32_t kWritableEnd = 0x1F800;
constexpr std::uint32_t kRomStart = 0x80000;
constexpr std::uint32_t kMaxRecords = 48;
constexpr std::uint8_t kSegmentAddressType = 2;

// Draws from the seed in the same way on every machine and library.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : engine_(seed) {}
  // 0 to n - 1.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
  // lo to hi, both included.
  std::uint32_t Between(std::uint32_t lo, std::uint32_t hi) { return lo + Below(hi - lo + 1); }
  // True `percent` times in a hundred.
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(engine_()); }

 private:
  std::mt19937_64 engine_;
};

std::uint32_t RecordLength(Dice& dice) {
  const std::uint32_t kind = dice.Below(10);
  if (kind < 6) return dice.Chance(50) ? 16 : 32;
  if (kind < 9) return dice.Between(1, 64);
  return dice.Between(1, 255);
}

std::uint32_t Gap(Dice& dice) {
  const std::uint32_t kind = dice.Below(20);
  if (kind < 12) return 0;
  if (kind < 17) return dice.Between(1, 64);
  if (kind < 19) return kPageSize * dice.Between(1, 4) + dice.Below(kPageSize);
  return dice.Between(1, 16384);
}

std::vector<std::uint8_t> Data(Dice& dice, std::uint32_t length) {
  std::vector<std::uint8_t> data(length);
  // Erased-looking data now and then: a page check and a verify must still
  // tell it from an erased page.
  const bool erasedLooking = dice.Chance(5);
  for (auto& byte : data) byte = erasedLooking ? 0xFF : dice.Byte();
  return data;
}

// Records that never share a byte, stay below the kernel and never cross a
// 64 KB boundary (where an extended address record must come between).
std::vector<HexRec> MakeRecords(Dice& dice) {
  std::vector<HexRec> records;
  const std::uint32_t wanted = dice.Chance(30) ? dice.Between(1, 4) : dice.Between(5, kMaxRecords);
  std::uint32_t at = dice.Chance(50) ? 0 : dice.Below(kWritableEnd / 2);
  while (records.size() < wanted) {
    std::uint32_t length = RecordLength(dice);
    const std::uint32_t toBoundary = 0x10000 - at % 0x10000;
    length = std::min(length, toBoundary);
    if (at + length > kWritableEnd) break;
    records.push_back({at, Data(dice, length)});
    at += length + Gap(dice);
  }
  // Records need not come in address order.
  if (dice.Chance(10)) {
    for (std::size_t i = records.size(); i > 1; --i) {
      std::swap(records[i - 1], records[dice.Below(static_cast<std::uint32_t>(i))]);
    }
  }
  return records;
}

// The file a later build gives: some records changed, one dropped or added
// now and then, most left as they were.
std::vector<HexRec> Changed(Dice& dice, std::vector<HexRec> records) {
  const std::uint32_t changes = dice.Between(0, 3);
  for (std::uint32_t i = 0; i < changes && !records.empty(); ++i) {
    auto& record = records[dice.Below(static_cast<std::uint32_t>(records.size()))];
    record.data[dice.Below(static_cast<std::uint32_t>(record.data.size()))] ^=
        static_cast<std::uint8_t>(dice.Between(1, 255));
  }
  if (records.size() > 1 && dice.Chance(20)) {
    records.erase(records.begin() + dice.Below(static_cast<std::uint32_t>(records.size())));
  }
  return records;
}

std::string Baud(Dice& dice) {
  const std::uint32_t kind = dice.Below(20);
  if (kind < 15) return "115200";
  if (kind < 18) return "9600";
  return "57600";
}

// Just past the answer window most often: where an answer is most easily
// taken for another packet's.
std::uint32_t LateMs(Dice& dice, bool slow) {
  const std::uint32_t kind = dice.Below(20);
  if (slow) return kind < 14 ? dice.Between(180, 280) : dice.Between(0, 150);
  if (kind < 11) return dice.Between(50, 90);
  if (kind < 15) return dice.Between(0, 40);
  return dice.Between(100, 300);
}

std::string NoiseText(Dice& dice) {
  static const std::string kCharacters = "TOLM3107 Rev.xyz:!#\\\t";
  std::string text(dice.Between(1, 12), ' ');
  for (char& c : text) c = kCharacters[dice.Below(static_cast<std::uint32_t>(kCharacters.size()))];
  return text;
}

// About how many packets of each kind a whole job sends.
struct PacketCounts {
  std::uint32_t pages = 0;   // erase packets
  std::uint32_t writes = 0;  // write packets, unpacked
  std::uint32_t Total() const { return pages * 4 + writes; }
};

PacketCounts CountPackets(const std::vector<HexRec>& records) {
  std::vector<std::uint32_t> pages;
  PacketCounts counts;
  for (const auto& record : records) {
    counts.writes += static_cast<std::uint32_t>(record.data.size() + 249) / 250;
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      pages.push_back(static_cast<std::uint32_t>((record.address + i) / kPageSize));
    }
  }
  std::sort(pages.begin(), pages.end());
  counts.pages =
      static_cast<std::uint32_t>(std::unique(pages.begin(), pages.end()) - pages.begin());
  return counts;
}

// A refusal, the last packet of its kind as often as any other: a refused
// last packet is the one a misread answer hides.
std::string Refusal(Dice& dice, const PacketCounts& counts) {
  const char command = "EWV"[dice.Below(3)];
  // Verify sends two packets a page (and a page check as many again).
  const std::uint32_t sent = command == 'E'   ? counts.pages
                             : command == 'W' ? counts.writes
                                              : counts.pages * 2;
  const std::uint32_t n =
      dice.Chance(30) ? sent : dice.Between(1, std::max<std::uint32_t>(sent, 1));
  return std::string(1, command) + ":" + std::to_string(std::max<std::uint32_t>(n, 1));
}

// The simulated board's faults, landing inside the job of `counts`.
GuardBoard MakeBoard(Dice& dice, const std::string& baud, const PacketCounts& counts,
                     std::uint32_t& lateMs, std::uint32_t& latencyUs) {
  GuardBoard board;
  auto& o = board.options;
  const auto add = [&o](std::string name, std::string value) {
    o.push_back(std::move(name));
    o.push_back(std::move(value));
  };
  if (dice.Chance(15)) add("--id", "TOLM3107 Rev.  H 3");  // a part that writes halfwords
  if (dice.Chance(30)) add("--baud", baud);
  if (dice.Chance(30)) return board;  // no fault
  const std::uint32_t within = std::max<std::uint32_t>(counts.Total(), 2);
  if (dice.Chance(35)) add("--refuse", Refusal(dice, counts));
  if (dice.Chance(10)) add("--silent-from", std::to_string(dice.Between(1, within + 2)));
  if (dice.Chance(40)) {
    lateMs = LateMs(dice, baud == "9600");
    add("--late", std::to_string(lateMs));
  }
  if (dice.Chance(20)) add("--drop-answer", std::to_string(dice.Between(1, within)));
  if (dice.Chance(10)) add("--noise", NoiseText(dice));
  if (dice.Chance(15)) {
    latencyUs = dice.Chance(60) ? dice.Between(40000, 80000) : dice.Between(0, 40000);
    add("--latency-us", std::to_string(latencyUs));
  }
  return board;
}

}  // namespace

std::string GuardHexText(const std::vector<HexRec>& records, const HexShape& shape) {
  std::string text;
  std::optional<std::uint32_t> upper;
  for (const auto& record : records) {
    const std::uint32_t address = record.address + (shape.romBased ? kRomStart : 0);
    if (upper != address >> 16) {
      upper = address >> 16;
      // A segment is counted in 16-byte steps: the upper bits move up 12.
      text += shape.segmentRecords
                  ? Record(0, {static_cast<std::uint8_t>(*upper << 4), 0}, kSegmentAddressType)
                  : Extended(static_cast<std::uint16_t>(*upper));
    }
    text += Record(static_cast<std::uint16_t>(address), record.data);
  }
  text += ":00000001FF\n";
  if (shape.lowerCase) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (shape.crlf) {
    std::string withCr;
    for (const char c : text) {
      if (c == '\n') withCr += '\r';
      withCr += c;
    }
    text = withCr;
  }
  return text;
}

GuardRun MakeGuardRun(std::uint64_t seed) {
  Dice dice(seed);
  GuardRun run;
  run.seed = seed;
  run.records = MakeRecords(dice);
  run.shape = {dice.Chance(40), dice.Chance(20), dice.Chance(20), dice.Chance(20)};
  run.baud = Baud(dice);
  const bool onlyChanged = dice.Chance(30);
  if (onlyChanged) {
    run.earlier = run.records;
    run.records = Changed(dice, run.records);
    run.flags.push_back("--only-changed");
  }
  // Packed four runs in ten, as the flag form does unless told otherwise.
  if (dice.Chance(60)) run.flags.push_back("--no-pack");
  if (dice.Chance(30)) run.flags.push_back("--no-verify");
  std::uint32_t retries = 0;
  if (dice.Chance(60)) {
    retries = dice.Between(0, 3);
    run.flags.insert(run.flags.end(), {"--retries", std::to_string(retries)});
  }
  if (dice.Chance(15)) run.flags.push_back(dice.Chance(50) ? "-q" : "--json");

  const PacketCounts counts = CountPackets(run.records);
  const std::uint32_t packets = counts.Total();
  const std::uint32_t boardCount = dice.Chance(75) ? 1 : dice.Between(2, 3);
  std::uint32_t lateMs = 0;
  std::uint32_t latencyUs = 0;
  for (std::uint32_t i = 0; i < boardCount; ++i) {
    std::uint32_t late = 0;
    std::uint32_t latency = 0;
    run.boards.push_back(MakeBoard(dice, run.baud, counts, late, latency));
    lateMs = std::max(lateMs, late);
    latencyUs = std::max(latencyUs, latency);
  }
  if (dice.Chance(8)) {
    run.kill = GuardKill{dice.Below(boardCount), dice.Between(50, 1500)};
  }
  // Each try of each packet waits at most its answer window and the
  // board's delay; the earlier job, the probes and a machine busy with
  // builds get generous room on top.
  const std::uint32_t windowMs = run.baud == "9600" ? 300 : 150;
  const std::uint32_t jobMs = packets * (retries + 1) * (windowMs + lateMs + latencyUs / 1000);
  run.limitMs = std::min<std::uint32_t>(30000 + 3 * jobMs, 120000);
  return run;
}

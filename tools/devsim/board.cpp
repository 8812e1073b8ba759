#include "board.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint8_t kAccept = 0x06;
constexpr std::uint8_t kRefuse = 0x15;
constexpr std::uint32_t kLastWordAddress = 0x80000000;
constexpr std::size_t kLastWordOffset = 508;

}  // namespace

Board::Board(const DevsimOptions& options, PacketLog& log, const BoardFlash& flash)
    : options_(options),
      log_(log),
      timing_(options.baud, options.late, options.latency),
      flash_(flash),
      silent_(options.asleep) {
  Reset();
}

void Board::Reset() {
  waitingForProbe_ = true;
  noiseArmed_ = options_.noise.has_value();
  lastWord_.reset();
  parser_.Reset();
}

void Board::Receive(std::span<const std::uint8_t> bytes, DevsimClock::time_point when) {
  for (const std::uint8_t byte : bytes) {
    FrameEvent event = parser_.Feed(byte, when);
    if (event.probe) OnProbe(when);
    if (event.packet) OnPacket(std::move(*event.packet));
  }
}

void Board::OnProbe(DevsimClock::time_point when) {
  // Probes that follow the ID are the host's repeats: a loader that has
  // answered is listening for packets.
  if (!waitingForProbe_ || silent_) return;
  if (noiseArmed_) {
    noiseArmed_ = false;
    const std::string& noise = *options_.noise;
    Enqueue(timing_.IdDue(when, noise.size()), {noise.begin(), noise.end()}, std::nullopt);
    return;
  }
  waitingForProbe_ = false;
  const std::string& id = options_.id;
  const DevsimClock::time_point due = timing_.IdDue(when, id.size());
  if (options_.split == 0 || options_.split >= id.size()) {
    Enqueue(due, {id.begin(), id.end()}, std::nullopt);
    return;
  }
  const auto cut = id.begin() + static_cast<std::ptrdiff_t>(options_.split);
  Enqueue(due, {id.begin(), cut}, std::nullopt);
  Enqueue(due + options_.splitDelay, {cut, id.end()}, std::nullopt);
}

void Board::OnPacket(ReceivedPacket packet) {
  ++packets_;
  if (options_.silentFrom != 0 && packets_ >= options_.silentFrom) silent_ = true;
  // The time is taken before the packet moves into the queue: the order in
  // which a call's arguments are worked out is not fixed.
  if (silent_) {
    // A board that has stopped answering does nothing at all.
    const DevsimClock::time_point received = packet.lastByte;
    Enqueue(received, {}, std::move(packet));
    return;
  }
  const std::uint8_t answer = packet.WellFormed() ? Execute(packet) : kRefuse;
  const DevsimClock::time_point due = timing_.AnswerDue(packet);
  if (packets_ == options_.dropAnswer) {
    // Carried out, but the answer is lost on its way to the host.
    Enqueue(due, {}, std::move(packet));
    return;
  }
  if (packets_ == options_.extraAnswer) {
    // A byte more than the host asked for, right behind the answer.
    Enqueue(due, {answer, answer}, std::move(packet));
    return;
  }
  Enqueue(due, {answer}, std::move(packet));
}

std::uint8_t Board::Execute(const ReceivedPacket& packet) {
  const char command = packet.Command();
  const std::uint64_t number = ++perCommand_[command];
  const auto refusals = options_.refuse.find(command);
  if (refusals != options_.refuse.end() && refusals->second.count(number) != 0) return kRefuse;

  const std::uint32_t address = packet.Address();
  const std::vector<std::uint8_t> data = packet.Data();
  switch (command) {
    case 'E':
      if (data.size() == 1 && data[0] == 0x00 && address == 0) {
        flash_.EraseAll();
        return kAccept;
      }
      if (data.size() == 1 && data[0] == 0x01) {
        flash_.ErasePage(address);
        return kAccept;
      }
      return kRefuse;
    case 'W':
      flash_.Write(address, data);
      return kAccept;
    case 'V':
      return Verify(address, data);
    case 'R':
      Reset();
      return kAccept;
    default:
      return kRefuse;
  }
}

std::uint8_t Board::Verify(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  if (data.size() != 4) return kRefuse;
  if (address == kLastWordAddress) {
    // Which page this word belongs to is known only from the signature
    // packet that follows; keep it until then.
    lastWord_ = std::array<std::uint8_t, 4>{data[0], data[1], data[2], data[3]};
    return kAccept;
  }
  const std::optional<std::array<std::uint8_t, 4>> lastWord = lastWord_;
  lastWord_.reset();
  // The signature packet names a page by its offset in the 128 KB window.
  if ((address & ~(kFlashSize - kPageSize)) != 0 || !lastWord) return kRefuse;
  const auto page = flash_.Page(address);
  const std::uint32_t sent =
      static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
      static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  const bool wordMatches =
      std::equal(lastWord->begin(), lastWord->end(), page.begin() + kLastWordOffset);
  return wordMatches && sent == BoardSignature(page.first(kLastWordOffset)) ? kAccept : kRefuse;
}

void Board::Enqueue(DevsimClock::time_point due, std::vector<std::uint8_t> bytes,
                    std::optional<ReceivedPacket> packet) {
  // Output leaves in the order it was made.
  if (!queue_.empty()) due = std::max(due, queue_.back().due);
  queue_.push_back(Outgoing{due, std::move(bytes), std::move(packet)});
}

std::optional<DevsimClock::time_point> Board::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().due;
}

void Board::SendDue(const Writer& write) {
  while (!queue_.empty() && queue_.front().due <= DevsimClock::now()) {
    Outgoing item = std::move(queue_.front());
    queue_.pop_front();
    const bool sent = !item.bytes.empty() && write(item.bytes);
    if (item.packet) {
      log_.Add(*item.packet, sent ? std::optional<std::uint8_t>(item.bytes[0]) : std::nullopt,
               DevsimClock::now());
    }
  }
}

void Board::HostClosed() {
  for (const Outgoing& item : queue_) {
    if (item.packet) log_.Add(*item.packet, std::nullopt, DevsimClock::now());
  }
  queue_.clear();
  Reset();
}

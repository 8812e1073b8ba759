// Any byte stream through pelwick-devsim's frame parser: every packet it
// gives is the frame that ended with the byte that completed it (07 0E,
// length, body, checksum), its checksum verdict is right, and probe bytes
// are only reported outside a frame.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame_parser.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::uint8_t kProbe = 0x08;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FrameParser parser;
  const auto now = DevsimClock::now();
  for (std::size_t i = 0; i < size; ++i) {
    const FrameEvent event = parser.Feed(bytes[i], now);
    Check(!(event.probe && event.packet));
    if (event.probe) Check(bytes[i] == kProbe);
    if (!event.packet) continue;
    const ReceivedPacket& packet = *event.packet;
    Check(packet.body.size() == packet.length);
    Check(packet.WireBytes() <= i + 1);
    const std::size_t first = i + 1 - packet.WireBytes();
    Check(bytes[first] == 0x07 && bytes[first + 1] == 0x0E && bytes[first + 2] == packet.length);
    std::uint8_t sum = packet.length;
    for (std::size_t k = 0; k < packet.length; ++k) {
      Check(bytes[first + 3 + k] == packet.body[k]);
      sum = static_cast<std::uint8_t>(sum + packet.body[k]);
    }
    sum = static_cast<std::uint8_t>(sum + bytes[i]);
    Check(packet.checksumOk == (sum == 0));
    if (packet.WellFormed()) {
      const std::vector<std::uint8_t> data = packet.Data();
      Check(data.size() == packet.body.size() - 5);
      (void)packet.Command();
      (void)packet.Address();
    }
  }
  return 0;
}

/*
 * Works out the earliest moment an answer may leave.
 */
#include "wire_timing.h"

#include <algorithm>

DevsimClock::duration WireTiming::WireTime(std::size_t bytes) const {
  if (baud_ == 0) return DevsimClock::duration::zero();
  // Ten bytes at 115200 baud: 100 bit times, 868055 ns.
  const std::chrono::nanoseconds time(static_cast<std::int64_t>(bytes) * 10 * 1'000'000'000 /
                                      baud_);
  return std::chrono::duration_cast<DevsimClock::duration>(time);
}

DevsimClock::time_point WireTiming::AnswerDue(const ReceivedPacket& packet) const {
  // Bytes can arrive slower than the emulated rate; the answer still never precedes the last one.
  const DevsimClock::time_point onLine =
      std::max(packet.firstByte + WireTime(packet.WireBytes() + 1), packet.lastByte);
  return std::max(onLine + latency_, packet.lastByte + late_);
}

DevsimClock::time_point WireTiming::IdDue(DevsimClock::time_point probe, std::size_t length) const {
  return probe + WireTime(1 + length) + latency_;
}

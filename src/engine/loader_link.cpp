#include "engine/loader_link.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "serial/serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPurgeBoth = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// A missing answer is given up once this much time has passed after the
// packet left the line and the current read has ended.
constexpr std::chrono::milliseconds kAnswerWindow{42};
// A read that ends this much after its deadline was not running for a while.
constexpr std::chrono::milliseconds kOversleep{10};
constexpr int kMaxOversleeps = 3;

std::uint32_t PacketAddress(const LoaderPacket& packet) {
  const auto& b = packet.bytes;
  return static_cast<std::uint32_t>(b[4]) << 24 | static_cast<std::uint32_t>(b[5]) << 16 |
         static_cast<std::uint32_t>(b[6]) << 8 | b[7];
}

}  // namespace

std::string DescribePacket(const LoaderPacket& packet) {
  if (packet.size < 9) {
    return "empty packet";
  }
  const char command = static_cast<char>(packet.bytes[3]);
  const std::size_t dataBytes = packet.size - 9;
  const std::uint32_t address = PacketAddress(packet);
  char text[64];
  if (command == 'E' && dataBytes == 1 && packet.bytes[8] == 0x00) {
    std::snprintf(text, sizeof text, "mass erase");
  } else if (command == 'E') {
    std::snprintf(text, sizeof text, "page erase at 0x%08X", address);
  } else if (command == 'W') {
    std::snprintf(text, sizeof text, "write of %zu bytes at 0x%08X", dataBytes, address);
  } else if (command == 'V' && address == 0x80000000u) {
    std::snprintf(text, sizeof text, "verify of a page's last word");
  } else if (command == 'V') {
    std::snprintf(text, sizeof text, "verify of page 0x%08X", address);
  } else if (command == 'R') {
    std::snprintf(text, sizeof text, "run at 0x%08X", address);
  } else {
    std::snprintf(text, sizeof text, "packet '%c' at 0x%08X", command, address);
  }
  return text;
}

ExchangeOutcome LoaderLink::Exchange(std::span<const LoaderPacket> packets) {
  lastFailureWasTheBoards_ = false;
  for (int attempt = 0;; ++attempt) {
    std::size_t accepted = 0;
    Answer answer = Answer::Accepted;
    for (const LoaderPacket& packet : packets) {
      answer = SendOnce(packet);
      if (answerReport_) {
        answerReport_(packet,
                      answer == Answer::Accepted ? PacketResult::Accepted : PacketResult::Failed);
      }
      if (answer != Answer::Accepted) {
        break;
      }
      ++accepted;
    }
    if (answer == Answer::Accepted) {
      if (attempt > 0) {
        DrainUntil(lastDeadline_);
      }
      return {PacketResult::Accepted, accepted};
    }
    // A requested stop cuts the exchange short and is never resent. What
    // the board did before the stop is the board's own failure, whoever
    // asks about it later.
    const bool triesLeft = answer == Answer::Missing && attempt < retries_;
    if (!triesLeft || port_.StopRequested()) {
      lastFailureWasTheBoards_ = !triesLeft && answer != Answer::Stopped;
      return {PacketResult::Failed, accepted};
    }
    ++retryCount_;
    if (retryReport_) {
      retryReport_("No answer to the " + DescribePacket(packets[accepted]) + ": retry " +
                   std::to_string(attempt + 1) + " of " + std::to_string(retries_) + ".");
    }
  }
}

LoaderLink::Answer LoaderLink::SendOnce(const LoaderPacket& packet) {
  if (packet.size == 0) {
    return Answer::Refused;
  }
  port_.Purge(kPurgeBoth);
  const Clock::time_point sent = Clock::now();
  std::uint32_t written = 0;
  port_.Write(packet.bytes.data(), static_cast<std::uint32_t>(packet.size), written);
  const Clock::time_point leftLine = std::max(Clock::now(), sent + port_.WireTime(packet.size));
  const Clock::time_point answerOnLine = sent + port_.WireTime(packet.size + 1);
  const Clock::time_point due = answerOnLine + latency_;
  const auto timeout = port_.ReadTimeout(1);
  Clock::time_point readEnd = leftLine + timeout;

  std::uint8_t answer = 0;
  std::uint32_t got = 0;
  bool lineOk = true;
  // Set when the answer was there before the watch began: it came at some
  // moment of the sleep, not when it was read.
  bool beforeWatch = false;
  // Asleep until the watch begins (or the answer comes), then awake
  // through the watch. Each look gives the core away for a moment: the
  // system's workers that carry the bytes through the terminal layer may
  // need this very core to bring the answer.
  if (due - kWatchLead < readEnd) {
    lineOk = port_.ReadByteBy(answer, got, due - kWatchLead);
    beforeWatch = got == 1;
    while (lineOk && got == 0 && Clock::now() < due + kWatchTail) {
      std::this_thread::yield();
      lineOk = port_.ReadByteBy(answer, got, Clock::time_point{});
    }
  }
  int oversleeps = 0;
  Clock::time_point waitFrom = leftLine;
  for (;;) {
    if (lineOk && got == 0) {
      lineOk = port_.ReadByteBy(answer, got, readEnd);
    }
    if (got == 1) {
      lastDeadline_ = readEnd;
      Clock::duration delay = Clock::now() - answerOnLine;
      // Read late, after waking, the delay looks longer than it was; taken
      // as it is, it would move the next watch later still, and every
      // answer would then come while asleep. The answer came before the
      // watch: its delay was at most the watch's start.
      if (beforeWatch) {
        delay = std::min(delay, latency_ - std::chrono::duration_cast<Clock::duration>(kWatchLead));
      }
      NoteAnswerDelay(delay);
      return answer == kAnswerAccept ? Answer::Accepted : Answer::Refused;
    }
    // A line that has failed gives no answer, however often it is asked.
    if (!lineOk) {
      return Answer::LineFailed;
    }
    // Reads end at once on a stop: the answer is given up then.
    if (port_.StopRequested()) {
      return Answer::Stopped;
    }
    // A read that ended far past its deadline was not running: the machine
    // was paused or too busy to run it. The answer may have been held up
    // with it (in a USB adapter that was not polled, or a board on the same
    // machine), so after such a wait, a few times, the answer gets its
    // whole window again.
    const Clock::time_point now = Clock::now();
    if (now - readEnd > kOversleep && oversleeps++ < kMaxOversleeps) {
      waitFrom = now;
    } else if (now - waitFrom > kAnswerWindow) {
      return Answer::Missing;
    }
    readEnd = now + timeout;
  }
}

void LoaderLink::DrainUntil(Clock::time_point deadline) {
  std::uint8_t stray = 0;
  std::uint32_t got = 1;
  while (got == 1 && port_.ReadByteBy(stray, got, deadline)) {
  }
}

void LoaderLink::NoteAnswerDelay(Clock::duration delay) {
  delays_[delayCount_++ % delays_.size()] = std::max(delay, Clock::duration::zero());
  const std::size_t known = std::min(delayCount_, delays_.size());
  latency_ =
      *std::min_element(delays_.begin(), delays_.begin() + static_cast<std::ptrdiff_t>(known));
}

PacketResult SendPacket(CSerialPort& port, const LoaderPacket& packet) {
  return LoaderLink(port).Send(packet);
}

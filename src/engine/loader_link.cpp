#include "engine/loader_link.h"

#include <algorithm>
#include <thread>

#include "engine/job_messages.h"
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

}  // namespace

std::string DescribePacket(const LoaderPacket& packet) {
  const std::optional<PacketFields> fields = ReadPacketFields(packet);
  if (!fields) {
    return "empty packet";
  }
  const char command = fields->command;
  const std::size_t dataBytes = fields->data.size();
  const std::uint32_t address = fields->address;
  if (command == kEraseCommand && dataBytes == 1 && fields->data[0] == 0x00) return "mass erase";
  if (command == kEraseCommand) return "page erase at " + FlashOffsetText(address);
  if (command == kWriteCommand) {
    return "write of " + std::to_string(dataBytes) + " bytes at " + FlashOffsetText(address);
  }
  if (command == kVerifyCommand && address == kLastWordAddress) {
    return "verify of a page's last word";
  }
  if (command == kVerifyCommand) return "verify of page " + FlashOffsetText(address);
  // The run address is the program's, not a place in the flash.
  if (command == kRunCommand) return "run at " + AddressText(address);
  return std::string("packet '") + command + "' at " + AddressText(address);
}

void LoaderLink::Restart() {
  retryCount_ = 0;
  owed_ = 0;
  fresh_ = true;
  unanswered_ = false;
  answerLost_ = false;
  outOfStep_ = false;
}

ExchangeOutcome LoaderLink::Exchange(std::span<const LoaderPacket> packets) {
  // An exchange given up without an answer owes one that must come now;
  // read as this exchange's answer, it would shift every answer after it.
  lastFailureWasTheBoards_ = false;
  if (outOfStep_ || !Settle(unanswered_ ? Owed::MustCome : Owed::MayBeLost)) {
    lastFailureWasTheBoards_ = FailedByItself();
    return {PacketResult::Failed, 0};
  }
  unanswered_ = false;
  for (int attempt = 0;; ++attempt) {
    std::size_t accepted = 0;
    const Answer answer = SendEach(packets, accepted);
    if (answer == Answer::Accepted) {
      return {PacketResult::Accepted, accepted};
    }
    unanswered_ = answer == Answer::Missing || answer == Answer::Stopped;
    answerLost_ = answerLost_ || unanswered_;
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
    // The answer given up may yet come, and must not be read as the
    // resend's: the resend follows once it has come or its time is past.
    if (!Settle(Owed::MayBeLost)) {
      lastFailureWasTheBoards_ = FailedByItself();
      return {PacketResult::Failed, accepted};
    }
  }
}

LoaderLink::Answer LoaderLink::SendEach(std::span<const LoaderPacket> packets,
                                        std::size_t& accepted) {
  for (const LoaderPacket& packet : packets) {
    // A stop asked for between the packets of one exchange holds back the
    // rest: nothing goes out once it is asked.
    if (port_.StopRequested()) {
      return Answer::Stopped;
    }
    const Answer answer = SendOnce(packet);
    if (answer == Answer::OutOfStep) {
      return answer;
    }
    if (answerReport_) {
      answerReport_(packet, answer == Answer::Accepted  ? PacketResult::Accepted
                            : answer == Answer::Refused ? PacketResult::Failed
                                                        : PacketResult::Unanswered);
    }
    if (answer != Answer::Accepted) {
      return answer;
    }
    ++accepted;
  }
  return Answer::Accepted;
}

bool LoaderLink::EndInStep() {
  if (outOfStep_ || fresh_) {
    return !outOfStep_;
  }
  // A line that fails or a stop ends the wait; the job is told of them
  // elsewhere.
  if (!Settle(unanswered_ ? Owed::MustCome : Owed::MayBeLost) || !answerLost_) {
    return !outOfStep_;
  }
  // An answer that came only after its resend was answered, taken for that
  // resend's answer, leaves the last packet's own answer still to come.
  std::uint8_t stray = 0;
  const Clock::time_point now = Clock::now();
  if (AwaitByte(stray, now, now + port_.ReadTimeout(1)) == Wait::Byte) {
    outOfStep_ = true;
  }
  return !outOfStep_;
}

LoaderLink::Answer LoaderLink::SendOnce(const LoaderPacket& packet) {
  if (packet.size == 0) {
    return Answer::Refused;
  }
  if (fresh_) {
    port_.Purge(kPurgeBoth);
    fresh_ = false;
  } else if (!TakeReceived()) {
    return outOfStep_ ? Answer::OutOfStep : Answer::LineFailed;
  }
  const Clock::time_point sent = Clock::now();
  std::uint32_t written = 0;
  port_.Write(packet.bytes.data(), static_cast<std::uint32_t>(packet.size), written);
  ++owed_;
  const Clock::time_point leftLine = std::max(Clock::now(), sent + port_.WireTime(packet.size));
  const Clock::time_point answerOnLine = sent + port_.WireTime(packet.size + 1);
  const Clock::time_point due = answerOnLine + latency_;
  const Clock::time_point readEnd = leftLine + port_.ReadTimeout(1);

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
  if (lineOk && got == 0) {
    const Wait wait = AwaitByte(answer, leftLine, readEnd);
    if (wait == Wait::Stopped) {
      return Answer::Stopped;
    }
    got = wait == Wait::Byte ? 1 : 0;
    lineOk = wait != Wait::LineFailed;
  }
  if (got == 1) {
    --owed_;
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
  return lineOk ? Answer::Missing : Answer::LineFailed;
}

LoaderLink::Wait LoaderLink::AwaitByte(std::uint8_t& byte, Clock::time_point waitFrom,
                                       Clock::time_point readEnd) {
  const auto timeout = port_.ReadTimeout(1);
  int oversleeps = 0;
  for (;;) {
    std::uint32_t got = 0;
    if (!port_.ReadByteBy(byte, got, readEnd)) {
      return Wait::LineFailed;
    }
    if (got == 1) {
      return Wait::Byte;
    }
    // Reads end at once on a stop, with what had come by then: an answer
    // still to come is given up.
    if (port_.StopRequested()) {
      return Wait::Stopped;
    }
    // A read that ended far past its deadline was not running: the machine
    // was paused or too busy to run it. The byte may have been held up
    // with it (in a USB adapter that was not polled, or a board on the same
    // machine), so after such a wait, a few times, it gets its whole
    // window again.
    const Clock::time_point now = Clock::now();
    if (now - readEnd > kOversleep && oversleeps++ < kMaxOversleeps) {
      waitFrom = now;
    } else if (now - waitFrom > kAnswerWindow) {
      return Wait::None;
    }
    readEnd = now + timeout;
  }
}

bool LoaderLink::TakeReceived() {
  for (;;) {
    std::uint8_t byte = 0;
    std::uint32_t got = 0;
    if (!port_.ReadByteBy(byte, got, Clock::time_point{})) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    if (owed_ == 0) {
      outOfStep_ = true;
      return false;
    }
    --owed_;
  }
}

bool LoaderLink::Settle(Owed owed) {
  // Before the first packet the input may hold the tail of the ID string;
  // that packet drops it.
  if (fresh_) {
    return true;
  }
  if (!TakeReceived()) {
    return false;
  }
  while (owed_ > 0) {
    std::uint8_t late = 0;
    const Clock::time_point now = Clock::now();
    const Wait wait = AwaitByte(late, now, now + port_.ReadTimeout(1));
    if (wait == Wait::LineFailed || port_.StopRequested()) {
      return false;
    }
    if (wait == Wait::None) {
      break;
    }
    --owed_;
  }
  if (owed_ > 0 && owed == Owed::MustCome) {
    outOfStep_ = true;
    return false;
  }
  // Not come in a whole window more: lost on the line. Should it come yet,
  // it is a byte beyond the answers owed.
  owed_ = 0;
  return true;
}

bool LoaderLink::FailedByItself() const {
  return outOfStep_ || !port_.StopRequested();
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

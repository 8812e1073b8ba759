#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/loader_packet.h"

class CSerialPort;

// What became of an exchange of packets.
struct ExchangeOutcome {
  PacketResult result = PacketResult::Accepted;  // Failed when a packet was not accepted
  std::size_t accepted = 0;                      // packets accepted before the one that failed
};

// The line to the boot loader during a job: sends packets one at a time and
// waits for each answer.
//
// An answer is given up one read time-out after the packet can have left
// the line (the moment the write returned, or the packet's own wire time
// after it began, whichever is later): an adapter's write returns once the
// adapter has the bytes, long before a long packet at a low rate is out.
//
// The moment an answer is due is known (the packet's and the answer's wire
// time, plus the answer delay seen lately), and waking a sleeping thread
// costs about as long as a short packet takes on a fast line. So around that
// moment, and only then, the line is watched without sleeping, for at most
// kWatchLead + kWatchTail.
//
// The board answers every packet with one byte, in order, and a byte says
// nothing of the packet it answers. So the link counts the answers owed: a
// packet whose answer was given up still owes one, and that answer, come
// late, would read as the next packet's. Before anything more is sent, an
// owed answer is awaited for one more answer window and read away; one that
// has not come by then was lost on the line. A byte beyond the answers owed
// (a surplus), or the answer to an exchange that was given up and never came,
// means answers and packets no longer pair up: the link is out of step, and
// every exchange fails from then on until Restart.
class LoaderLink {
 public:
  static constexpr std::chrono::microseconds kWatchLead{100};
  static constexpr std::chrono::microseconds kWatchTail{50};

  explicit LoaderLink(CSerialPort& port) : port_(port) {}

  // How often an exchange whose answer did not come in time is sent again,
  // after the answer given up has had its chance to come. A refusal is never
  // sent again.
  void SetRetries(int retries) { retries_ = retries; }
  // Gets each packet sent and what it gave, resends included.
  void SetAnswerReport(std::function<void(const LoaderPacket&, PacketResult)> report) {
    answerReport_ = std::move(report);
  }
  // Gets one line for each resend, saying what is sent again.
  void SetRetryReport(std::function<void(const std::string&)> report) {
    retryReport_ = std::move(report);
  }
  // Whether the last exchange failed for the board or the line (a refusal,
  // no answer through every try, a line that failed or out of step) rather
  // than for the port's stop request (a wait cut short, a resend left out).
  // False after an exchange that went well. A stop that comes after the
  // failure does not change it.
  bool LastFailureWasTheBoards() const { return lastFailureWasTheBoards_; }
  // Resends since the last Restart.
  int RetryCount() const { return retryCount_; }

  // A new use of the line (a job, a Run step on a port just opened): nothing
  // is owed, what waits in the input (the tail of an ID string) is dropped
  // with the first packet, and the resends are counted from 0.
  void Restart();

  // Sends `packets` in order, each after the answer to the one before. When
  // one is left unanswered, the exchange starts again from its first packet,
  // up to the retries set. Once the port's stop is requested, the packet
  // being answered is given up at once and nothing is sent again.
  ExchangeOutcome Exchange(std::span<const LoaderPacket> packets);
  PacketResult Send(const LoaderPacket& packet) { return Exchange({&packet, 1}).result; }

  // The end of a job's exchanges, before it may report success: the answers
  // still owed are awaited as before the next packet, and after a job in
  // which an answer was given up the line must then stay quiet for one more
  // answer window. False when the link is (or now finds itself) out of step.
  bool EndInStep();
  // Answers and packets no longer pair up (see above).
  bool OutOfStep() const { return outOfStep_; }

 private:
  // Stopped: the wait was given up for the port's stop request.
  enum class Answer { Accepted, Refused, Missing, LineFailed, OutOfStep, Stopped };
  enum class Wait { Byte, None, LineFailed, Stopped };
  // What the answers owed when nothing more came in their window are taken
  // for: lost on the line, or (after an exchange given up without an answer,
  // which must still come) a sign that the link is out of step.
  enum class Owed { MayBeLost, MustCome };

  // Sends the packets once, each after the answer to the one before, up to
  // the first that is not accepted; `accepted` counts those that were.
  Answer SendEach(std::span<const LoaderPacket> packets, std::size_t& accepted);
  Answer SendOnce(const LoaderPacket& packet);
  // Reads one byte by `readEnd` and, while none comes, again until the
  // answer window since `waitFrom` has passed.
  Wait AwaitByte(std::uint8_t& byte, std::chrono::steady_clock::time_point waitFrom,
                 std::chrono::steady_clock::time_point readEnd);
  // Takes the bytes already received: each pays an answer owed, and one
  // beyond them puts the link out of step. False when out of step or the
  // line failed.
  bool TakeReceived();
  // Awaits the answers owed (one answer window each) and reads them away;
  // see Owed for those that do not come. False when out of step or the line
  // failed; a stop request ends the wait as if nothing more came.
  bool Settle(Owed owed);
  // A wait for answers owed that failed: out of step or a failed line are
  // the line's own failure, one cut short by a stop request is not.
  bool FailedByItself() const;
  void NoteAnswerDelay(std::chrono::steady_clock::duration delay);

  CSerialPort& port_;
  int retries_ = 0;
  int retryCount_ = 0;
  bool lastFailureWasTheBoards_ = false;
  std::function<void(const LoaderPacket&, PacketResult)> answerReport_;
  std::function<void(const std::string&)> retryReport_;
  // Packets sent whose answer has not been read, resends counted apart.
  int owed_ = 0;
  bool fresh_ = true;        // the input may hold bytes from before the first packet
  bool unanswered_ = false;  // the last exchange was given up without an answer
  bool answerLost_ = false;  // an answer was given up since Restart
  bool outOfStep_ = false;
  // How much later than their wire time the recent answers came: the
  // smallest of them is taken as the line's latency.
  std::array<std::chrono::steady_clock::duration, 16> delays_{};
  std::size_t delayCount_ = 0;
  std::chrono::steady_clock::duration latency_{};
};

// "write of 16 bytes at 0x00001230", "page erase at 0x00000200", ... for the
// lines that tell of a resend.
std::string DescribePacket(const LoaderPacket& packet);

// One packet, one answer, no resend: Accepted for 0x06, Failed for any
// other byte or no answer in time.
PacketResult SendPacket(CSerialPort& port, const LoaderPacket& packet);

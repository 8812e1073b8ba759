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
class LoaderLink {
 public:
  static constexpr std::chrono::microseconds kWatchLead{100};
  static constexpr std::chrono::microseconds kWatchTail{50};

  explicit LoaderLink(CSerialPort& port) : port_(port) {}

  // How often an exchange whose answer did not come in time is sent again,
  // after the input is purged. A refusal is never sent again.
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
  // no answer through every try, a line that failed) rather than for the
  // port's stop request (a wait cut short, a resend left out). False after
  // an exchange that went well. A stop that comes after the failure does
  // not change it.
  bool LastFailureWasTheBoards() const { return lastFailureWasTheBoards_; }
  // Resends since the last ResetRetryCount.
  int RetryCount() const { return retryCount_; }
  void ResetRetryCount() { retryCount_ = 0; }

  // Sends `packets` in order, each after the answer to the one before. When
  // one is left unanswered, the exchange starts again from its first packet,
  // up to the retries set. Once the port's stop is requested, the packet
  // being answered is given up at once and nothing is sent again.
  ExchangeOutcome Exchange(std::span<const LoaderPacket> packets);
  PacketResult Send(const LoaderPacket& packet) { return Exchange({&packet, 1}).result; }

 private:
  // Stopped: the wait was given up for the port's stop request.
  enum class Answer { Accepted, Refused, Missing, LineFailed, Stopped };

  Answer SendOnce(const LoaderPacket& packet);
  // After a resent exchange: reads away a second answer to either try that
  // may still come, until the last packet's answer time-out has passed.
  void DrainUntil(std::chrono::steady_clock::time_point deadline);
  void NoteAnswerDelay(std::chrono::steady_clock::duration delay);

  CSerialPort& port_;
  int retries_ = 0;
  int retryCount_ = 0;
  bool lastFailureWasTheBoards_ = false;
  std::function<void(const LoaderPacket&, PacketResult)> answerReport_;
  std::function<void(const std::string&)> retryReport_;
  std::chrono::steady_clock::time_point lastDeadline_;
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

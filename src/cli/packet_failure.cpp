/*
 * Turns the packet that ended a job into one sentence for the user and the state the flash is left
 * in. The sentence joins how the packet failed, what it was meant to do and what the flash may
 * hold now.
 */
#include "cli/packet_failure.h"

#include "engine/job_messages.h"
#include "engine/loader_packet.h"

std::optional<PacketFailureText> DescribeFailure(const FailedPacket& packet, JobPass pass,
                                                 std::uint32_t bytesAccepted) {
  std::string what;
  std::string holds;
  // Both erase branches keep this value, though some pages may still hold old contents.
  BoardState board = BoardState::Erased;
  if (packet.command == kWriteCommand && pass == JobPass::Write) {
    what = "the write at " + FlashOffsetText(packet.address) + " (" +
           std::to_string(packet.length) + " bytes)";
    // A write left unanswered may have been carried out.
    if (bytesAccepted == 0 && packet.answered) {
      holds = "the pages of the file are erased and nothing of it is written: write it again";
    } else {
      // An unanswered first write lands here even with bytesAccepted at 0, since its data may be
      // in the flash.
      holds = "the board holds part of the file: write it again";
      board = BoardState::PartlyWritten;
    }
  } else if (packet.command == kEraseCommand && pass == JobPass::Erase) {
    what = "the erase of the page at " + FlashOffsetText(packet.address);
    holds =
        "pages of the file may be erased, so the board's program may be incomplete: write the "
        "file again";
  } else if (packet.command == kEraseCommand && pass == JobPass::MassErase) {
    what = "the mass erase";
    holds = "the flash may be partly erased: erase it again";
  } else {
    // The command must fit the pass: an erase packet during a write pass gets no text.
    return std::nullopt;
  }
  const std::string failure = packet.answered ? "the board refused " + what
                                              : "no answer from the board after " + what +
                                                    ": check the cable and baud rate";
  return PacketFailureText{failure + "; " + holds, board};
}

#include "engine/flash_job.h"

#include <algorithm>
#include <functional>

#include "engine/flash_pages.h"
#include "engine/job_hex_file.h"
#include "engine/job_messages.h"
#include "engine/verify_pass.h"
#include "engine/write_packer.h"

namespace {

constexpr const char* kProtectNotSupported =
    "Flash protection on this chip revision is not supported by this pelwick version";

class FlashJob {
 public:
  FlashJob(const WorkerContext& context, const JobChoices& choices,
           std::shared_ptr<const JobHexFile> readFile, const IdentifiedBoard& board)
      : context_(context), choices_(choices), identified_(board), file_(std::move(readFile)) {}

  StepOutcome Run() {
    context_.link.SetRetries(choices_.retries);
    context_.link.Restart();
    // A mass erase writes nothing of the file: it neither reads it nor
    // depends on what it holds.
    if (choices_.massErase) {
      MassErase();
    } else if (ReadFile()) {
      Program();
    } else {
      return outcome_;
    }
    window().JobEnded(!Failed(), file_ ? file_->totalBytes : 0);
    if (Stopped()) {
      Note(context_.SayStopped(board_));
    }
    return outcome_;
  }

 private:
  LoaderWindow& window() const { return context_.window; }
  bool Failed() const { return outcome_.failed; }
  // A step that failed for a stop request decided no end code of its own
  // (WorkerContext::NotAccepted); one the board failed keeps its code and
  // message even when a stop request follows.
  bool Stopped() const { return Failed() && !outcome_.endCode && context_.Stopping(); }

  // Tells what a step came to, at the point the user expects it, and keeps
  // it for the job's outcome.
  void Note(const StepOutcome& step) {
    context_.Tell(step);
    outcome_.Add(step);
  }

  // Sends one packet unless a stop has been requested; `state` is what the
  // board holds once the packet has gone out. False when the job must end
  // here: stopped, or the packet not acknowledged; the caller notes why
  // (WorkerContext::NotAccepted).
  bool Send(const LoaderPacket& packet, BoardState state) {
    if (context_.Stopping()) {
      notSent_ = true;
      outcome_.Add(StepOutcome::Failure());
      return false;
    }
    board_ = std::max(board_, state);
    if (context_.Send(packet) != PacketResult::Accepted) {
      outcome_.Add(StepOutcome::Failure());
      return false;
    }
    return true;
  }

  // Why the packet that Send gave false for was not accepted: one that
  // never went out was held back by a stop request.
  PacketFault WhyNotAccepted() const {
    return notSent_ ? PacketFault::Stopped : context_.WhyNotAccepted();
  }
  // What that packet comes to (WorkerContext::NotAccepted).
  StepOutcome NotAccepted(StepOutcome refused) const {
    return WorkerContext::NotAccepted(WhyNotAccepted(), std::move(refused));
  }

  // The one reading of the file that every pass works from, unless the
  // front end has read it already. A file that can't be used, or holds more
  // than the part the board named, fails the job before the board is
  // touched.
  bool ReadFile() {
    const std::uint32_t partBytes = KernelWindowOffset(identified_.kStart);
    if (file_) {
      // The front end checked the file against the part the job names; the
      // board's own entry in the part database decides.
      if (auto problem = CheckFileFitsPart(choices_.file, *file_, partBytes)) {
        RefuseFile(*problem);
        return false;
      }
      return true;
    }
    JobHexFileReading reading =
        ReadJobHexFile(choices_.file, partBytes, choices_.loadAddress, choices_.rawBinaryHint);
    // Skipped lines go to standard error in both modes; the window shows
    // nothing of them.
    for (const std::string& warning : reading.warnings) {
      window().ReportUnattended(warning);
    }
    if (!reading.Ok()) {
      RefuseFile(*reading.problem);
      return false;
    }
    // A file that may be cut short is flashed as it is, but not in silence.
    if (!reading.missingEnd.empty()) window().Warn(reading.missingEnd);
    file_ = std::make_shared<const JobHexFile>(std::move(reading.file));
    return true;
  }

  void RefuseFile(const HexFileProblem& problem) {
    if (problem.fault == HexFileFault::kCannotOpen) {
      Note(StepOutcome::Failure(problem.endCode, kFileOpenError));
      return;
    }
    Note(StepOutcome::Failure(problem.endCode, problem.Message()));
    SayFlashError();
  }

  BoardRecord Sent(const JobRecord& record) const {
    return ToBoardRecord(record, identified_.padToHalfwords);
  }

  void MassErase() {
    window().AddStatusLine("Mass Erasing ");
    window().PassStarted(JobPass::MassErase, 0);
    window().PagesMapped(PageMap());
    const bool sent = Send(MassErasePacket(), BoardState::Erased);
    if (sent) {
      Note(context_.EndInStep());
    }
    if (sent && !Failed()) {
      // Everything below the boot loader's kernel is blank now.
      const std::uint32_t kernelPage = KernelWindowOffset(identified_.kStart) / kFlashPageSize;
      for (std::uint32_t page = 0; page < kernelPage; ++page) {
        window().PageStepped(page, PageStep::Erased);
      }
    }
    RetriesLine();
    if (!sent) {
      // A refused mass erase says no more than its end code and the lines.
      const PacketFault fault = WhyNotAccepted();
      Note(WorkerContext::NotAccepted(fault, StepOutcome::Failure(kEndEraseOrVerify)));
      if (fault == PacketFault::Refused) {
        SayFlashError();
      }
      return;
    }
    if (Failed()) {
      SayFlashError();
      return;
    }
    window().AddStatusLine("Done. Cycle board power.");
    window().AddStatusLine("    Change options before downloading again.");
    // The board must be powered again before anything else: the run ends
    // here, whatever a Run step after it gives.
    Note(StepOutcome::EndsWith(kEndOk));
  }

  void Program() {
    const bool program = choices_.program;
    const bool verify = choices_.verify;
    // Without programming the pages to compare are still the ones the file
    // touches, so the map is built then too; only the erase is left out.
    if (program || verify) {
      PageMapPass(program ? "Erase" : "Verify");
    }
    if (program && choices_.onlyChanged && !Failed()) {
      LeaveUnchangedPages();
    }
    // A board that already holds every page has nothing to erase, write or verify.
    const bool nothingToWrite = onlyChanged_ && pages_.none();
    if (program && !Failed() && !nothingToWrite) {
      ErasePages();
    }
    if (program && !Failed() && !nothingToWrite) {
      WritePass();
    }
    if (verify && !Failed() && !nothingToWrite) {
      if (program) {
        board_ = BoardState::WrittenNotVerified;
      }
      Note(RunVerifyPass(context_, *file_, pages_, PassBytes()));
    }
    if (!Failed()) {
      Note(context_.EndInStep());
    }
    RetriesLine();
    if (Stopped()) {
      return;
    }
    if (choices_.protect) {
      // Not a failure: the job goes on, and a Run step may follow.
      Note(StepOutcome::EndsWith(kEndProtect, kProtectNotSupported));
      window().AddStatusLine(kProtectNotSupported);
    }
    if (!Failed()) {
      window().AddStatusLine("Flashing Complete.");
      window().AddStatusLine(RunHintLine(choices_.runAddress));
      if (choices_.autorun) {
        context_.flags.m_bRunRequest = 1;
      }
    } else {
      SayFlashError();
    }
  }

  // A record that reaches the kernel fails the job; `step` names what is
  // aborted in the message.
  bool RecordInRange(const JobRecord& record, std::uint32_t address, std::uint32_t count,
                     std::string_view step) {
    if (CheckAddressRange(address, count, identified_.kStart) != AddressCheck::OutOfRange) {
      return true;
    }
    std::string text = WrongAddressText(address, address + count - 1, step);
    // An ELF segment is named, as it is the one the linker script placed.
    if (file_->format == ImageFormat::kElf) {
      text = FilePlaceText(file_->format, choices_.file, record.line) +
             ": lies outside the part's flash below its boot loader.\n" + text;
    }
    Note(StepOutcome::Failure(kEndAddressRange, text));
    return false;
  }

  // Checks every record against the kernel before anything is erased, so
  // the write pass that follows only sends records that fit. `step` names
  // the step that a record out of range aborts.
  void PageMapPass(std::string_view step) {
    pages_.reset();
    for (const JobRecord& record : file_->records) {
      const BoardRecord sent = Sent(record);
      if (!RecordInRange(record, sent.address, sent.count, step)) {
        return;
      }
      MarkRecordPages(pages_, sent.address, sent.count);
    }
    window().PagesMapped(pages_);
  }

  // Asks the board, before anything is erased, which of the file's pages
  // already hold what the job would leave there; those are taken out of the
  // page map, so only the others are erased, written and verified. A page
  // the board does not confirm (refused or unanswered) is written; when the
  // answer given up for a page never comes, the board's later answers can't
  // be told apart, and the job fails.
  void LeaveUnchangedPages() {
    const auto checked = static_cast<std::uint32_t>(pages_.count());
    window().AddStatusLine(CountLine("Checking ", checked, " pages for changes ..."));
    window().SetProgressRange(static_cast<int>(checked));
    HexImage image;
    LoadWindowImage(image, *file_);
    int compared = 0;
    for (std::uint32_t page = 0; page < kFlashPageCount && !context_.Stopping(); ++page) {
      if (!pages_.test(page)) {
        continue;
      }
      window().SetProgressPos(compared++);
      if (ComparePage(context_, page, WindowPageBytes(image, page)).result ==
          PacketResult::Accepted) {
        pages_.reset(page);
        window().PageStepped(page, PageStep::Unchanged);
      }
      if (context_.link.OutOfStep()) {
        break;
      }
    }
    FreeImage(image);
    // No answer after that one can be told for its page's.
    if (context_.link.OutOfStep()) {
      Note(WorkerContext::NotAccepted(PacketFault::OutOfStep, StepOutcome::Failure()));
      return;
    }
    onlyChanged_ = true;
    const auto changed = static_cast<std::uint32_t>(pages_.count());
    window().AddStatusLine(std::to_string(checked - changed) + " of " + std::to_string(checked) +
                           " pages unchanged, " + std::to_string(changed) + " to write.");
    if (!context_.Stopping()) {
      window().PagesChecked(static_cast<int>(checked - changed), static_cast<int>(checked));
    }
  }

  // The part of a record that lands in pages still to be written. Without a
  // page check every page of the file is written, so records go out whole.
  void ForEachWrittenRun(
      const BoardRecord& sent,
      const std::function<void(std::uint32_t, std::span<const std::uint8_t>)>& visit) const {
    if (!onlyChanged_) {
      visit(sent.address, sent.Data());
      return;
    }
    std::uint32_t done = 0;
    while (done < sent.count) {
      const std::uint32_t at = sent.address + done;
      const std::uint32_t offset = at % kFlashWindowSize;
      const std::uint32_t run =
          std::min(sent.count - done, kFlashPageSize - offset % kFlashPageSize);
      if (offset / kFlashPageSize < kFlashPageCount && pages_.test(offset / kFlashPageSize)) {
        visit(at, sent.Data().subspan(done, run));
      }
      done += run;
    }
  }

  void ErasePages() {
    const auto count = static_cast<int>(pages_.count());
    window().AddStatusLine("Erasing " + std::to_string(count) + " pages of 512 bytes each.");
    window().SetProgressRange(count);
    window().PassStarted(JobPass::Erase, count);
    int erased = 0;
    for (std::uint32_t page = 0; page < kFlashPageCount; ++page) {
      if (!pages_.test(page)) {
        continue;
      }
      window().SetProgressPos(erased);
      if (!Send(PageErasePacket(PageOffset(page)), BoardState::Erased)) {
        if (!StoppedHere()) window().PageStepped(page, PageStep::Failed);
        Note(NotAccepted(
            StepOutcome::Failure(kEndEraseOrVerify, EraseFailureText(PageOffset(page)))));
        return;
      }
      window().PageStepped(page, PageStep::Erased);
      ++erased;
    }
  }

  // The bytes the write and verify passes go through: without a page check
  // the file's own byte count, as it has always been shown; with one, the
  // bytes of the pages left to write.
  std::uint32_t PassBytes() const {
    if (!onlyChanged_) return file_->totalBytes;
    std::uint32_t total = 0;
    for (const JobRecord& record : file_->records) {
      ForEachWrittenRun(Sent(record), [&](std::uint32_t, std::span<const std::uint8_t> run) {
        total += static_cast<std::uint32_t>(run.size());
      });
    }
    return total;
  }

  void WritePass() {
    const std::uint32_t total = PassBytes();
    window().AddStatusLine(CountLine("Downloading ... ", total, " bytes"));
    window().SetProgressRange(static_cast<int>(total));
    window().PassStarted(JobPass::Write, static_cast<int>(total));
    std::uint32_t written = 0;
    // The write the board did not take, for the message.
    std::uint32_t refusedFirst = 0;
    std::uint32_t refusedEnd = 0;
    const auto send = [&](std::uint32_t at, std::span<const std::uint8_t> chunk) {
      refusedFirst = at;
      refusedEnd = at + static_cast<std::uint32_t>(chunk.size());
      // Packed pieces move the board's state on before each goes out, as a
      // whole packet does.
      const bool taken = Send(WritePacket(at, chunk), BoardState::PartlyWritten);
      if (taken || !StoppedHere()) {
        StepPages(at, static_cast<std::uint32_t>(chunk.size()),
                  taken ? PageStep::Written : PageStep::Failed);
      }
      return taken;
    };
    const bool pack = choices_.pack;
    WritePacker packer(send);
    for (const JobRecord& record : file_->records) {
      const BoardRecord sent = Sent(record);
      ForEachWrittenRun(sent, [&](std::uint32_t address, std::span<const std::uint8_t> run) {
        if (Failed()) {
          return;
        }
        window().SetProgressPos(static_cast<int>(written));
        if (pack) {
          packer.Add(address, run);
        } else {
          ForEachWriteChunk(address, run, send);
          // Unpacked, the message names the record.
          refusedFirst = sent.address;
          refusedEnd = sent.address + sent.count;
        }
        written += static_cast<std::uint32_t>(run.size());
      });
      if (Failed()) {
        WriteFailed(refusedFirst, refusedEnd);
        return;
      }
    }
    if (pack && !packer.Flush()) {
      WriteFailed(refusedFirst, refusedEnd);
    }
  }

  // Tells the window that the pages of `count` > 0 bytes at `address` have
  // gone through `step`.
  void StepPages(std::uint32_t address, std::uint32_t count, PageStep step) const {
    const std::uint32_t first = address % kFlashWindowSize / kFlashPageSize;
    const std::uint32_t last = (address % kFlashWindowSize + count - 1) / kFlashPageSize;
    for (std::uint32_t page = first; page <= last && page < kFlashPageCount; ++page) {
      window().PageStepped(page, step);
    }
  }

  // Right after Send gave false: the packet was held back or given up for a
  // stop request, so its page did not fail.
  bool StoppedHere() const { return notSent_ || context_.GaveUpForStop(); }

  void WriteFailed(std::uint32_t first, std::uint32_t end) {
    Note(NotAccepted(StepOutcome::Failure(kEndWrite, WriteErrorText(first, end))));
  }

  // How many packets the line left unanswered and were sent again: a line
  // that needs it often wants a look at the cable or the adapter.
  void RetriesLine() {
    const int count = context_.link.RetryCount();
    if (count > 0) {
      window().AddStatusLine(
          CountLine("Resent ", static_cast<std::uint32_t>(count),
                    count == 1 ? " packet left unanswered." : " packets left unanswered."));
    }
  }

  void SayFlashError() {
    for (const std::string& line : FlashErrorLines()) window().AddStatusLine(line);
  }

  const WorkerContext& context_;
  const JobChoices& choices_;
  // What the ID string told of the board on the line.
  const IdentifiedBoard identified_;
  // What the job has come to so far; the first end code decided stays.
  StepOutcome outcome_;
  std::shared_ptr<const JobHexFile> file_;
  BoardState board_ = BoardState::Untouched;
  PageMap pages_;
  bool onlyChanged_ = false;  // pages_ holds only the pages that differ
  bool notSent_ = false;      // Send held a packet back for a stop request
};

}  // namespace

std::string RunHintLine(std::int32_t address) {
  return address == 1 ? "    Click Reset to run program." : "    Click Run to run program.";
}

StepOutcome RunFlashJob(const WorkerContext& context, const JobChoices& choices,
                        std::shared_ptr<const JobHexFile> readFile, const IdentifiedBoard& board) {
  return FlashJob(context, choices, std::move(readFile), board).Run();
}

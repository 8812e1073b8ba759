#include "engine/flash_job.h"

#include "config/settings_file.h"
#include "engine/flash_pages.h"
#include "engine/job_hex_file.h"
#include "engine/job_messages.h"
#include "engine/verify_pass.h"

namespace {

constexpr const char* kProtectNotSupported =
    "Flash protection on this chip revision is not supported by this pelwick version";

class FlashJob {
 public:
  FlashJob(const WorkerContext& context, const DownloadSettings& settings, const std::string& path,
           std::uint32_t kStart)
      : context_(context), settings_(settings), path_(path), kStart_(kStart) {}

  void Run() {
    if (!ReadFile()) {
      EndJob();
      return;
    }
    if (IsYes(settings_.MassErase)) {
      MassErase();
    } else {
      Program();
    }
    if (context_.Unattended()) {
      // A failed job never starts what it may have left half written, as in
      // interactive mode; its own end code has been requested already.
      if (IsYes(settings_.Autorun) && !Failed()) {
        context_.flags.m_nAutoMode = 3;
      } else {
        window().EndDialog(Failed() ? kEndFlashError : kEndOk);
      }
    }
    EndJob();
  }

 private:
  LoaderWindow& window() const { return context_.window; }
  bool Failed() const { return result_ > kLastSuccess; }

  // The one reading of the file that every pass works from. A file that
  // can't be used fails the job before the board is touched.
  bool ReadFile() {
    JobHexFileReading reading = ReadJobHexFile(path_);
    // Skipped lines go to standard error in both modes; the window shows
    // nothing of them.
    for (const std::string& warning : reading.warnings) {
      window().ReportUnattended(warning);
    }
    if (!reading.Ok()) {
      const HexFileProblem& problem = *reading.problem;
      if (problem.fault == HexFileFault::kCannotOpen) {
        context_.Fail(problem.endCode, kFileOpenError);
      } else {
        context_.Fail(problem.endCode, problem.Message());
        FlashErrorLines();
      }
      return false;
    }
    file_ = std::move(reading.file);
    return true;
  }

  BoardRecord Sent(const JobRecord& record) const {
    return ToBoardRecord(record, context_.reader.PadToHalfwords());
  }

  void MassErase() {
    window().AddStatusLine("Mass Erasing ");
    window().PassStarted(JobPass::MassErase, 0);
    result_ = context_.Send(MassErasePacket());
    if (!Failed()) {
      window().AddStatusLine("Done. Cycle board power.");
      window().AddStatusLine("    Change options before downloading again.");
      if (context_.Unattended()) {
        window().EndDialog(kEndOk);
      }
      return;
    }
    if (!context_.PortFailedAfterRefusal() && context_.Unattended()) {
      window().EndDialog(kEndEraseOrVerify);
    }
    FlashErrorLines();
  }

  void Program() {
    const bool program = IsYes(settings_.Program);
    const bool verify = IsYes(settings_.Verify);
    // Without programming the pages to compare are still the ones the file
    // touches, so the map is built then too; only the erase is left out.
    if (program || verify) {
      PageMapPass();
    }
    if (program && !Failed()) {
      ErasePages();
    }
    if (program && !Failed()) {
      WritePass();
    }
    if (verify && !Failed() && !context_.Stopping()) {
      result_ = RunVerifyPass(context_, file_, pages_, result_);
    }
    if (IsYes(settings_.Protect)) {
      context_.Fail(kEndProtect, kProtectNotSupported);
      window().AddStatusLine(kProtectNotSupported);
    }
    if (!Failed()) {
      window().AddStatusLine("Flashing Complete.");
      window().AddStatusLine(RunHintLine(settings_.Address));
      if (IsYes(settings_.Autorun)) {
        context_.flags.m_bRunRequest = 1;
      }
    } else {
      FlashErrorLines();
      if (context_.Unattended()) {
        window().EndDialog(kEndFlashError);
      }
    }
  }

  // A record that reaches the kernel fails the job; `step` names what is
  // aborted in the message.
  bool RecordInRange(std::uint32_t address, std::uint32_t count, std::string_view step) {
    if (CheckAddressRange(address, count, kStart_) != AddressCheck::OutOfRange) {
      return true;
    }
    result_ = kFailure;
    context_.Fail(kEndAddressRange, WrongAddressText(address, address + count - 1, step));
    return false;
  }

  // Checks every record against the kernel before anything is erased, so
  // the write pass that follows only sends records that fit.
  void PageMapPass() {
    pages_.reset();
    for (const JobRecord& record : file_.records) {
      const BoardRecord sent = Sent(record);
      if (!RecordInRange(sent.address, sent.count, "Erase")) {
        return;
      }
      MarkRecordPages(pages_, sent.address, sent.count);
    }
  }

  void ErasePages() {
    const auto count = static_cast<int>(pages_.count());
    window().AddStatusLine("Erasing " + std::to_string(count) + " pages of 512 bytes each.");
    window().SetProgressRange(count);
    window().PassStarted(JobPass::Erase, count);
    int erased = 0;
    for (std::uint32_t page = 0; page < kFlashPageCount && !context_.Stopping(); ++page) {
      if (!pages_.test(page)) {
        continue;
      }
      window().SetProgressPos(erased);
      result_ = context_.Send(PageErasePacket(PageOffset(page)));
      if (Failed()) {
        if (!context_.PortFailedAfterRefusal()) {
          context_.Fail(kEndEraseOrVerify, EraseFailureText(PageOffset(page)));
        }
        return;
      }
      ++erased;
    }
  }

  void WritePass() {
    window().AddStatusLine(CountLine("Downloading ... ", file_.totalBytes, " bytes"));
    window().SetProgressRange(static_cast<int>(file_.totalBytes));
    window().PassStarted(JobPass::Write, static_cast<int>(file_.totalBytes));
    std::uint32_t written = 0;
    for (const JobRecord& record : file_.records) {
      if (context_.Stopping()) {
        return;
      }
      const BoardRecord sent = Sent(record);
      window().SetProgressPos(static_cast<int>(written));
      ForEachWriteChunk(sent.address, sent.Data(),
                        [this](std::uint32_t at, std::span<const std::uint8_t> chunk) {
                          result_ = context_.Send(WritePacket(at, chunk));
                          return !Failed();
                        });
      written += sent.count;
      if (Failed()) {
        if (!context_.PortFailedAfterRefusal()) {
          context_.Fail(kEndWrite, WriteErrorText(sent.address, sent.address + sent.count));
        }
        return;
      }
    }
  }

  void FlashErrorLines() {
    window().AddStatusLine("Flash error.");
    window().AddStatusLine("    Check setup and try downloading again.");
  }

  void EndJob() {
    window().SetProgressPos(0);
    context_.EndSession();
  }

  const WorkerContext& context_;
  const DownloadSettings& settings_;
  const std::string& path_;
  const std::uint32_t kStart_;
  int result_ = 0;
  JobHexFile file_;
  PageMap pages_;
};

}  // namespace

std::string RunHintLine(std::int32_t address) {
  return address == 1 ? "    Click Reset to run program." : "    Click Run to run program.";
}

void RunFlashJob(const WorkerContext& context, const DownloadSettings& settings,
                 const std::string& path, std::uint32_t kStart) {
  FlashJob(context, settings, path, kStart).Run();
}

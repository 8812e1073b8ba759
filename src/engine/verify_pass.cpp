/*
 * Verifies flashed pages by sending signatures for the board to accept or refuse. The file's
 * records are first laid into one image of the flash window; each page marked in the page map is
 * then cut from it and sent as a pair of packets. The pass ends at the first pair not accepted or
 * at a stop request.
 */
#include "engine/verify_pass.h"

#include <algorithm>

#include "engine/job_messages.h"
#include "image/page_signature.h"

namespace {

// The signature covers 127 words of 4 bytes, page bytes 0 to 507; the last word, bytes 508 to 511,
// travels in its own packet.
constexpr std::uint32_t kSignedWords = 127;
constexpr std::size_t kLastWordOffset = std::size_t{kSignedWords} * 4;

}  // namespace

void LoadWindowImage(HexImage& image, const JobHexFile& file) {
  FreeImage(image);
  for (const JobRecord& record : file.records) {
    const std::uint8_t* data = record.data.data();
    const auto count = static_cast<std::uint32_t>(record.data.size());
    // A record that crosses the end of the window continues at its start.
    for (std::uint32_t done = 0; done < count;) {
      const std::uint32_t at = (record.address + done) % kFlashWindowSize;
      // With 6 bytes left before the window's end, a 16-byte record becomes a run of 6 there and
      // one of 10 at offset 0.
      const std::uint32_t run = std::min(count - done, kFlashWindowSize - at);
      AddSegment(image, data + done, at, run);
      done += run;
    }
  }
  // Bytes the file lacks count as 0xFF in the signature of a partly covered page.
  FillRange(image, 0, kFlashWindowSize, 0xFF, false);
}

PageBytes WindowPageBytes(const HexImage& image, std::uint32_t page) {
  PageBytes bytes;
  // A filled window is one segment; if the file had no data at all nothing
  // is copied and the page reads as erased.
  if (!CopyImageBytes(image, PageOffset(page), kFlashPageSize, bytes.data())) {
    bytes.fill(0xFF);
  }
  return bytes;
}

ExchangeOutcome ComparePage(const WorkerContext& context, std::uint32_t page,
                            const PageBytes& bytes) {
  const std::uint8_t lastWord[4] = {bytes[kLastWordOffset], bytes[kLastWordOffset + 1],
                                    bytes[kLastWordOffset + 2], bytes[kLastWordOffset + 3]};
  const std::uint32_t signature = PageSignature(kSignedWords, bytes.data());
  // The board keeps the last word only for the signature packet that
  // follows it: a resend sends the pair again.
  const LoaderPacket pair[] = {VerifyLastWordPacket(lastWord),
                               VerifySignaturePacket(PageOffset(page), signature)};
  return context.Exchange(pair);
}

StepOutcome RunVerifyPass(const WorkerContext& context, const JobHexFile& file,
                          const PageMap& pages, std::uint32_t bytes) {
  LoaderWindow& window = context.window;
  window.AddStatusLine(CountLine("Verifying ... ", bytes, " bytes"));
  window.SetProgressRange(static_cast<int>(pages.count()));
  window.PassStarted(JobPass::Verify, static_cast<int>(pages.count()));

  HexImage image;
  LoadWindowImage(image, file);

  StepOutcome outcome = StepOutcome::Done();
  int compared = 0;
  for (std::uint32_t page = 0; page < kFlashPageCount; ++page) {
    if (!pages.test(page)) {
      continue;
    }
    // Looked at before each page, so a stop sends no further pair; this failure carries no code or
    // text of its own.
    if (context.Stopping()) {
      outcome = StepOutcome::Failure();
      break;
    }
    // Counts pages finished before this one: three marked pages show 0, 1, 2.
    window.SetProgressPos(compared);
    const ExchangeOutcome exchange = ComparePage(context, page, WindowPageBytes(image, page));
    if (exchange.result != PacketResult::Accepted) {
      // An exchange given up for a stop says nothing about the page, so it is not marked as
      // failed.
      if (!context.GaveUpForStop()) window.PageStepped(page, PageStep::Failed);
      outcome = context.NotAccepted(StepOutcome::Failure(
          kEndEraseOrVerify, exchange.accepted == 0
                                 ? VerifyLastWordFailureText(PageOffset(page))
                                 : VerifySignatureFailureText(PageOffset(page))));
      break;
    }
    window.PageStepped(page, PageStep::Verified);
    ++compared;
  }
  // Both early exits break out of the loop rather than return, so the image is freed on those
  // paths too.
  FreeImage(image);
  return outcome;
}

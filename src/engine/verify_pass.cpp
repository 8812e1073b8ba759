#include "engine/verify_pass.h"

#include <algorithm>

#include "engine/job_messages.h"
#include "engine/record_pass.h"
#include "image/page_signature.h"

namespace {

constexpr std::uint32_t kSignedWords = 127;
constexpr std::size_t kLastWordOffset = kSignedWords * 4;

}  // namespace

bool LoadWindowImage(HexImage& image, HexRecordReader& reader, const std::string& path) {
  FreeImage(image);
  const bool opened = ReadRecordPass(
      reader, path, false, [&image](std::uint32_t address, std::span<const std::uint8_t> record) {
        const std::uint8_t* data = record.data();
        const auto count = static_cast<std::uint32_t>(record.size());
        // A record that crosses the end of the window continues at its start.
        for (std::uint32_t done = 0; done < count;) {
          const std::uint32_t at = (address + done) % kFlashWindowSize;
          const std::uint32_t run = std::min(count - done, kFlashWindowSize - at);
          AddSegment(image, data + done, at, run);
          done += run;
        }
        return true;
      });
  FillRange(image, 0, kFlashWindowSize, 0xFF, false);
  return opened;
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

int RunVerifyPass(const WorkerContext& context, const std::string& path, const PageMap& pages,
                  std::uint32_t totalBytes, int result) {
  LoaderWindow& window = context.window;
  window.AddStatusLine(CountLine("Verifying ... ", totalBytes, " bytes"));
  window.SetProgressRange(static_cast<int>(pages.count()));
  window.PassStarted(JobPass::Verify, static_cast<int>(pages.count()));

  HexImage image;
  // The write pass has just read the file; if it is gone now, nothing was
  // compared, and the job must not end as if it had been.
  if (!LoadWindowImage(image, context.reader, path)) {
    context.Fail(kEndFileOpen, kFileOpenError);
    return kFailure;
  }

  int compared = 0;
  for (std::uint32_t page = 0; page < kFlashPageCount && !context.Stopping(); ++page) {
    if (!pages.test(page)) {
      continue;
    }
    window.SetProgressPos(compared);
    const PageBytes bytes = WindowPageBytes(image, page);
    const std::uint8_t lastWord[4] = {bytes[kLastWordOffset], bytes[kLastWordOffset + 1],
                                      bytes[kLastWordOffset + 2], bytes[kLastWordOffset + 3]};
    result = context.Send(VerifyLastWordPacket(lastWord));
    if (result > kLastSuccess) {
      if (!context.PortFailedAfterRefusal()) {
        context.Fail(kEndEraseOrVerify, VerifyLastWordFailureText(PageOffset(page)));
      }
      break;
    }
    const std::uint32_t signature = PageSignature(kSignedWords, bytes.data());
    result = context.Send(VerifySignaturePacket(PageOffset(page), signature));
    if (result > kLastSuccess) {
      if (!context.PortFailedAfterRefusal()) {
        context.Fail(kEndEraseOrVerify, VerifySignatureFailureText(PageOffset(page)));
      }
      break;
    }
    ++compared;
  }
  FreeImage(image);
  return result;
}

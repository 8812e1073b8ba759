// Arbitrary bytes as an ELF file: the reader either refuses them or gives
// segments whose bytes lie inside the file, one block a loadable segment.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/image_content.h"
#include "image_checks.h"

namespace {
// More than the flash of any part, as the job reader passes it.
constexpr std::uint64_t kByteLimit = std::uint64_t{512} * 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const ImageContent image = ReadElfImage(input, kByteLimit);
  CheckImageContent(image, kByteLimit);
  if (!image.fault && image.segments != image.blocks.size()) std::abort();
  if (!image.fault) {
    // A segment's bytes are a copy of bytes of the file.
    for (const ImageBlock& block : image.blocks) {
      const std::string_view data(reinterpret_cast<const char*>(block.data.data()),
                                  block.data.size());
      if (input.find(data) == std::string_view::npos) std::abort();
    }
  }
  return 0;
}

// Arbitrary bytes as an S-record file: the reader either refuses them,
// naming a line inside the file, or gives data records on ascending lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/image_content.h"
#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const ImageContent image = ReadSRecordImage(input);
  // A text file holds at least two digits for every byte it places.
  CheckImageContent(image, input.size() / 2);
  const auto lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n') +
                                              std::count(input.begin(), input.end(), '\r') + 1);
  if (image.fault && (image.fault->place == 0 || image.fault->place > lines)) std::abort();
  for (const ImageBlock& block : image.blocks) {
    // At most 252 data bytes fit a record with a 16-bit address.
    if (block.place > lines || block.data.size() > 252) std::abort();
  }
  return 0;
}

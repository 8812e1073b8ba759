#include "image/image_content.h"

#include "image/elf_file.h"
#include "image/hex_record.h"
#include "image/record_text.h"

std::string_view ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kIntelHex:
      return "Intel HEX";
    case ImageFormat::kSRecord:
      return "S-record";
    case ImageFormat::kElf:
      return "ELF";
    case ImageFormat::kBinary:
      return "binary";
  }
  return "";
}

std::string_view ImagePlaceName(ImageFormat format) {
  return format == ImageFormat::kElf ? "segment" : "line";
}

bool StartsSRecord(std::string_view line) {
  return line.size() >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9';
}

std::optional<ImageFormat> DetectImageFormat(std::string_view content) {
  if (HasElfMagic(content)) return ImageFormat::kElf;
  // The first line that is not blank tells a text file's kind.
  std::size_t pos = FirstLineStart(content);
  while (pos < content.size()) {
    const std::string_view line = Trimmed(NextLine(content, pos).text);
    if (line.empty()) continue;
    if (StartsSRecord(line)) return ImageFormat::kSRecord;
    if (line.front() == ':') return ImageFormat::kIntelHex;
    break;
  }
  // An Intel HEX file may begin with lines of text (a build stamp), which
  // its reader skips. A file with a NUL byte is not text.
  if (content.find('\0') != std::string_view::npos) return std::nullopt;
  for (pos = FirstLineStart(content); pos < content.size();) {
    const std::string_view line = Trimmed(NextLine(content, pos).text);
    if (line.starts_with(':') || RecordAfterOtherText(line) != std::string_view::npos) {
      return ImageFormat::kIntelHex;
    }
  }
  return std::nullopt;
}

ImageContent ReadBinaryImage(std::string_view content, std::uint32_t address) {
  ImageContent image;
  if (content.empty()) return image;
  if (content.size() - 1 > UINT32_MAX - address) {
    image.fault = ImageFault{0, "runs past the end of the address space at its load address", true};
    return image;
  }
  image.blocks.push_back({address, {content.begin(), content.end()}, 0});
  return image;
}

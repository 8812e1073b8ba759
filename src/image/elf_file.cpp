// The part of an ELF file a flasher needs: the file header and the program
// headers, 32- or 64-bit, either byte order. The bytes of each loadable
// segment that the file holds go to the segment's physical (load) address:
// initialised data linked to run in RAM is stored in flash there and
// copied by the start-up code. Section headers, symbols and the bytes a
// segment has only in memory (.bss) are not read.
#include "image/elf_file.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "image/image_content.h"

namespace {

constexpr std::string_view kElfMagic =
    "\x7F"
    "ELF";
constexpr std::size_t kClassIndex = 4;
constexpr std::size_t kDataIndex = 5;
constexpr std::size_t kVersionIndex = 6;
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint8_t kBigEndian = 2;
constexpr std::uint8_t kCurrentVersion = 1;
constexpr std::uint16_t kRelocatableType = 1;
constexpr std::uint16_t kExecutableType = 2;
constexpr std::uint16_t kSharedType = 3;
// e_phnum's mark for a count kept in the first section header.
constexpr std::uint16_t kExtendedCount = 0xFFFF;
constexpr std::uint32_t kLoadSegment = 1;

// Where the fields of the file header and of a program header lie, by
// class.
struct Layout {
  std::size_t headerSize;
  std::size_t type;
  std::size_t phoff;
  std::size_t phentsize;
  std::size_t phnum;
  std::size_t addressSize;  // of addresses, offsets and sizes
  std::size_t entrySize;    // the smallest program header
  std::size_t pType;
  std::size_t pOffset;
  std::size_t pPaddr;
  std::size_t pFilesz;
  std::size_t pMemsz;
};

constexpr Layout kLayout32{52, 16, 28, 42, 44, 4, 32, 0, 4, 12, 16, 20};
constexpr Layout kLayout64{64, 16, 32, 54, 56, 8, 56, 0, 8, 24, 32, 40};

// Reads fixed-size fields in the file's byte order; the caller has checked
// that they lie inside the file.
class FieldReader {
 public:
  FieldReader(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  std::uint64_t Read(std::size_t at, std::size_t size) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t index = bigEndian_ ? at + i : at + size - 1 - i;
      value = (value << 8) | static_cast<std::uint8_t>(bytes_[index]);
    }
    return value;
  }

 private:
  std::string_view bytes_;
  bool bigEndian_;
};

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// A range [offset, offset + size) inside a file of `fileSize` bytes.
bool InsideFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

// What the file header gives.
struct Header {
  const Layout* layout = &kLayout32;
  bool bigEndian = false;
  std::uint64_t phoff = 0;
  std::uint64_t phentsize = 0;
  std::uint64_t phnum = 0;
};

// Reads the identification bytes; "" when they are those of a file this
// reader takes.
std::string ReadIdentification(std::string_view content, Header& header) {
  if (content.size() <= kClassIndex) return "is cut short in its ELF header";
  const auto elfClass = static_cast<std::uint8_t>(content[kClassIndex]);
  if (elfClass != kClass32 && elfClass != kClass64) {
    return "has ELF class " + std::to_string(elfClass) + ", neither 32- nor 64-bit";
  }
  header.layout = elfClass == kClass32 ? &kLayout32 : &kLayout64;
  const char* bits = elfClass == kClass32 ? "32" : "64";
  if (content.size() < header.layout->headerSize) {
    return "is cut short in its ELF header (" + std::to_string(content.size()) + " bytes, a " +
           bits + "-bit header has " + std::to_string(header.layout->headerSize) + ")";
  }
  const auto data = static_cast<std::uint8_t>(content[kDataIndex]);
  if (data != kLittleEndian && data != kBigEndian) {
    return "has ELF byte order " + std::to_string(data) + ", neither little nor big";
  }
  header.bigEndian = data == kBigEndian;
  if (static_cast<std::uint8_t>(content[kVersionIndex]) != kCurrentVersion) {
    return "has an ELF version other than 1";
  }
  return {};
}

// Reads the file header; "" when it describes a linked program whose
// program header table lies inside the file.
std::string ReadHeader(std::string_view content, Header& header) {
  if (std::string fault = ReadIdentification(content, header); !fault.empty()) return fault;
  const Layout& layout = *header.layout;
  const FieldReader field(content, header.bigEndian);
  const auto fileType = static_cast<std::uint16_t>(field.Read(layout.type, 2));
  if (fileType == kRelocatableType) {
    return "is an object file, not a linked program: give the linker's output";
  }
  if (fileType != kExecutableType && fileType != kSharedType) {
    return "is an ELF file of type " + std::to_string(fileType) + ", not an executable program";
  }
  header.phoff = field.Read(layout.phoff, layout.addressSize);
  header.phentsize = field.Read(layout.phentsize, 2);
  header.phnum = field.Read(layout.phnum, 2);
  if (header.phnum == 0) return "holds no program headers, so nothing to load";
  if (header.phnum == kExtendedCount) return "holds more program headers than can be loaded";
  if (header.phentsize < layout.entrySize) {
    return "has program headers of " + std::to_string(header.phentsize) + " bytes, too short for " +
           std::to_string(layout.entrySize);
  }
  if (!InsideFile(header.phoff, header.phentsize * header.phnum, content.size())) {
    return "has a program header table (" + std::to_string(header.phnum) + " entries at offset " +
           Hex(header.phoff) + ") that runs past the end of the file (" +
           std::to_string(content.size()) + " bytes)";
  }
  return {};
}

// A loadable segment's bytes in the file and where they load.
struct LoadableBytes {
  std::uint64_t offset = 0;
  std::uint32_t address = 0;
  std::uint64_t size = 0;  // 0: not a segment with bytes to load
};

// Reads program header `index`: what a loadable segment with bytes in the
// file loads, or the fault of a segment that can't be loaded.
std::optional<ImageFault> ReadSegment(std::string_view content, const Header& header,
                                      std::uint64_t index, LoadableBytes& loadable) {
  const Layout& layout = *header.layout;
  const FieldReader field(content, header.bigEndian);
  const std::uint64_t at = header.phoff + index * header.phentsize;
  const std::size_t segment = index + 1;
  if (field.Read(at + layout.pType, 4) != kLoadSegment) return std::nullopt;
  const std::uint64_t offset = field.Read(at + layout.pOffset, layout.addressSize);
  const std::uint64_t paddr = field.Read(at + layout.pPaddr, layout.addressSize);
  const std::uint64_t filesz = field.Read(at + layout.pFilesz, layout.addressSize);
  const std::uint64_t memsz = field.Read(at + layout.pMemsz, layout.addressSize);
  if (filesz == 0) return std::nullopt;  // only in memory (.bss): nothing to write
  if (filesz > memsz) {
    return ImageFault{segment,
                      "holds " + std::to_string(filesz) + " bytes in the file but only " +
                          std::to_string(memsz) + " in memory",
                      false};
  }
  if (!InsideFile(offset, filesz, content.size())) {
    return ImageFault{segment,
                      "its " + std::to_string(filesz) + " bytes at offset " + Hex(offset) +
                          " run past the end of the file (" + std::to_string(content.size()) +
                          " bytes)",
                      false};
  }
  if (paddr > UINT32_MAX || filesz - 1 > UINT32_MAX - paddr) {
    return ImageFault{
        segment, "loads at " + Hex(paddr) + ", beyond the 32-bit addresses of any flash", true};
  }
  loadable = {offset, static_cast<std::uint32_t>(paddr), filesz};
  return std::nullopt;
}

ImageContent Refused(ImageFault fault) {
  ImageContent image;
  image.fault = std::move(fault);
  return image;
}

}  // namespace

bool HasElfMagic(std::string_view content) {
  return content.starts_with(kElfMagic);
}

ImageContent ReadElfImage(std::string_view content, std::uint64_t byteLimit) {
  Header header;
  if (std::string fault = ReadHeader(content, header); !fault.empty()) {
    return Refused({0, std::move(fault), false});
  }
  std::vector<LoadableBytes> segments(header.phnum);
  std::uint64_t loadableBytes = 0;
  for (std::uint64_t index = 0; index < header.phnum; ++index) {
    if (auto fault = ReadSegment(content, header, index, segments[index])) {
      return Refused(std::move(*fault));
    }
    loadableBytes += segments[index].size;
  }
  if (loadableBytes > byteLimit) {
    return Refused({0,
                    "does not fit the part (" + std::to_string(loadableBytes) +
                        " bytes in its loadable segments, the part holds " +
                        std::to_string(byteLimit) + ")",
                    true});
  }
  ImageContent image;
  for (std::size_t index = 0; index < segments.size(); ++index) {
    const LoadableBytes& loadable = segments[index];
    if (loadable.size == 0) continue;
    const auto bytes = content.substr(static_cast<std::size_t>(loadable.offset),
                                      static_cast<std::size_t>(loadable.size));
    image.blocks.push_back({loadable.address, {bytes.begin(), bytes.end()}, index + 1});
    ++image.segments;
  }
  if (image.blocks.empty()) {
    return Refused(
        {0, "holds no loadable bytes (no PT_LOAD segment with bytes in the file)", false});
  }
  return image;
}

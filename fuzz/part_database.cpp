// Part database files of any content as the pages and the worker read them:
// the part list, every value the worker and the protection page take, and
// the numbers parsed from them. No read out of bounds; a number read
// through the database is the one its text parses to; the kernel start
// never lies above the flash window the worker gives for text that does not
// parse.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/part_database.h"
#include "engine/id_check.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::size_t kMaxValue = 255;
// Each value read parses the file again: a few parts show every path.
constexpr std::size_t kPartsChecked = 4;
constexpr const char* kKeys[] = {"ROMStart", "ROMEnd", "KStart", "KEnd", "FBlk0Sz", "FBlk1Sz"};

class ScratchFile {
 public:
  ScratchFile() {
    dir_ = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/pelwick-fuzz-parts-XXXXXX"
                                           : "/tmp/pelwick-fuzz-parts-XXXXXX";
    Check(::mkdtemp(dir_.data()) != nullptr);
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Path() const { return dir_ + "/kvtchip.ini"; }

 private:
  std::string dir_;
};

void CheckPart(const PartDatabase& db, const std::string& part) {
  for (const char* key : kKeys) {
    const std::string text = db.ReadPartValue(part, key, "-1");
    Check(text.size() <= kMaxValue);
    std::uint32_t parsed = 0;
    const bool parses = ParsePartNumber(text, parsed);
    std::uint32_t read = 0xA5A5A5A5u;
    Check(db.ReadPartNumber(part, key, "-1", read) == parses);
    Check(parses ? read == parsed : read == 0xA5A5A5A5u);
  }
  const std::string kStart = db.ReadPartValue(part, "KStart", "-1");
  std::uint32_t parsed = 0;
  if (!ParsePartNumber(kStart, parsed))
    Check(KernelStartFromText(kStart) == KernelStartFromText(""));
  // What the worker looks up for an ID string that starts with the name.
  Check(PartSectionName(part).size() <= part.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const ScratchFile file;
  {
    std::ofstream out(file.Path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  const PartDatabase db(file.Path());
  Check(db.PartDatabaseExists());
  const auto names = db.ListPartNames();
  Check(names.has_value());
  for (std::size_t i = 0; i < names->size() && i < kPartsChecked; ++i) CheckPart(db, (*names)[i]);
  CheckPart(db, "TOLM3107");
  return 0;
}

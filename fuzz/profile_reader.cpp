// Settings and part database files of any content through the profile
// reader and writer, the settings loader, the part list and the block map: no
// read or write out of bounds, values within their buffers, and a write that
// reads back while the other values stay as they were.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/part_database.h"
#include "config/profile.h"
#include "config/protect_map.h"
#include "config/settings_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A folder of its own for the run, removed when the fuzzer exits.
class ScratchDir {
 public:
  ScratchDir() {
    // In memory where possible: every write is flushed to disk.
    path_ = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/pelwick-fuzz-profile-XXXXXX"
                                            : "/tmp/pelwick-fuzz-profile-XXXXXX";
    Check(::mkdtemp(path_.data()) != nullptr);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File() const { return path_ + "/settings.ini"; }

 private:
  std::string path_;
};

const std::string& ScratchFile() {
  static const ScratchDir dir;
  static const std::string path = dir.File();
  return path;
}

void WriteContent(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const std::string& file = ScratchFile();
  WriteContent(file, input);

  DownloadSettings settings;
  settings.SettingsPath = file;
  LoadSettings(settings);
  Check(settings.File.size() <= 1023 && settings.Port.size() <= 1023 &&
        settings.Part.size() <= 1023);

  const PartDatabase db(file);
  const auto names = db.ListPartNames();
  Check(names.has_value());
  std::string part = names->empty() ? std::string("TOLM3107") : names->front();
  for (const auto& name : *names) Check(name.size() <= 510);
  for (const char* key : {"ROMStart", "ROMEnd", "KStart", "KEnd", "FBlk0Sz", "FBlk1Sz"}) {
    Check(db.ReadPartValue(part, key, "-1").size() <= 255);
  }
  ProtectBlockMap map;
  BuildProtectBlockMap(map, db, part);
  int ranges = 0;
  ForEachProtectRange(map, [&](const ProtectRange& r) {
    Check(r.bit >= 0 && r.bit < 64);
    ++ranges;
  });
  Check(ranges <= 63);

  const std::string portBefore = ProfileGetString(file, "Coms", "Port", "<none>", 4096);
  const std::string partBefore = ProfileGetString(file, part, "ROMStart", "<none>", 4096);
  if (ProfileWriteString(file, "Flash", "Mask", "0x00000000000000ff")) {
    Check(ProfileGetString(file, "flash", "MASK", "", 100) == "0x00000000000000ff");
    Check(ProfileGetString(file, "Coms", "Port", "<none>", 4096) == portBefore);
    Check(ProfileGetString(file, part, "ROMStart", "<none>", 4096) == partBefore);
  }
  return 0;
}

// Writes pelwick-cli's man pages and bash completion from its table of
// commands and flags, so that they always describe the program built.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "cli/flag_docs.h"

namespace {

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "pelwick-docs: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

constexpr const char* kUsage = "Usage: pelwick-docs OUTPUT-FOLDER\n";

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 64;
  }
  // A flag is never taken for the folder to write into ("./-x" names
  // such a folder).
  const std::string_view arg = argv[1];
  if (arg == "--help" || arg == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arg.starts_with('-')) {
    std::fprintf(stderr, "pelwick-docs: unknown flag %s\n%s", argv[1], kUsage);
    return 64;
  }
  const std::filesystem::path out = argv[1];
  const bool ok = WriteText(out / "man/man1/pelwick-cli.1", CliManPage()) &&
                  WriteText(out / "man/man1/pelwick.1", WindowManPage()) &&
                  WriteText(out / "bash-completion/completions/pelwick-cli", BashCompletion());
  return ok ? 0 : 1;
}

// Writes pelwick-cli's man pages and bash completion from its table of
// commands and flags, so that they always describe the program built.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("Usage: pelwick-docs OUTPUT-FOLDER\n", stderr);
    return 64;
  }
  const std::filesystem::path out = argv[1];
  const bool ok = WriteText(out / "man/man1/pelwick-cli.1", CliManPage()) &&
                  WriteText(out / "man/man1/pelwick.1", WindowManPage()) &&
                  WriteText(out / "bash-completion/completions/pelwick-cli", BashCompletion());
  return ok ? 0 : 1;
}

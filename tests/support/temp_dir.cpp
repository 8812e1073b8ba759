#include "support/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Names of one length: tests that print several folders in columns
    // expect them aligned alike.
    char name[32];
    std::snprintf(name, sizeof name, "pelwick-test-%08x", static_cast<unsigned>(random()));
    const std::string candidate = (std::filesystem::path(parent) / name).string();
    // False when the name is taken: another try.
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no fresh folder under " + parent);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

#pragma once

#include <string>
#include <string_view>

#include "config/profile.h"

// The settings files as they are, counting how often a file is read whole
// and how often it is replaced.
class CountingFiles : public ProfileFiles {
 public:
  ReadOutcome Read(const std::string& path, std::string& content) const override {
    ++reads;
    return ProfileFiles::Read(path, content);
  }
  bool Replace(const std::string& path, std::string_view content) const override {
    ++writes;
    return ProfileFiles::Replace(path, content);
  }

  mutable int reads = 0;
  mutable int writes = 0;
};

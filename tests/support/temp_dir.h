#pragma once

#include <string>

// A fresh folder under `parent` (the system's temporary folder unless
// given), removed with all it holds when the object goes. Throws when no
// folder can be made, so a test never works in a folder it does not own.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The folder ending with "/", as a program folder is given.
  std::string Dir() const { return path_ + "/"; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

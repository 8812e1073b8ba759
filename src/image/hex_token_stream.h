#pragma once

#include <fstream>
#include <string>

// Reads a HEX file as whitespace-separated record texts for one pass of the
// download. The pass ends at the end of the file or at a text whose first 11
// characters are exactly ":00000001FF".
class HexTokenStream {
 public:
  // False when the file cannot be opened or is not a regular file.
  bool Open(const std::string& path);
  void Close();
  // The next record text; false at the end of the pass. A text longer than
  // kMaxHexRecordText comes out cut to kMaxHexRecordText + 1 characters,
  // which ParseHexRecord rejects.
  bool Next(std::string& token);

 private:
  std::ifstream in_;
};

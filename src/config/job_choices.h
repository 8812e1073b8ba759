#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct DownloadSettings;

// What one job is to do, in the engine's own terms: made once where the
// settings come in, from the record (JobChoicesFrom) or from a front end's
// own flags. The engine reads only these.
struct JobChoices {
  std::string port;
  // Bits per second; 0 when the Baud setting names no rate a port can be
  // set to, which fails the port's opening.
  std::uint32_t baud = 0;
  // The Baud setting as given: the lines that show the rate, and the
  // message of a port that would not open at it, name it so.
  std::string baudSetting;
  std::string part;
  std::string partDbPath;
  std::string file;  // the HEX file, unless the front end hands the job the file read
  bool massErase = false;
  bool program = false;
  bool verify = false;
  bool onlyChanged = false;  // erase and write only the pages that differ
  bool protect = false;
  bool autorun = false;  // the Run step follows a job that went well
  bool pack = false;     // adjacent records in writes of up to 250 bytes
  std::int32_t retries = 0;
  std::int32_t runAddress = 0;  // 1 resets the board
  // Where a raw binary goes; a file of a kind with addresses of its own
  // (Intel HEX, S-record, ELF) is placed by them.
  std::optional<std::uint32_t> loadAddress;
  // What the user of the front end the choices came from does to give a
  // raw binary its load address, in that front end's words: the refusal of
  // a file of no program kind ends with it.
  std::string rawBinaryHint;
};

// The hint of choices made from the settings file's record.
inline constexpr std::string_view kLoadAddressSettingHint = "set LoadAddress in [pelwick]";

// A load address: decimal, or hexadecimal after "0x"; 0 to 0xFFFFFFFF.
std::optional<std::uint32_t> ParseLoadAddress(std::string_view text);

// The record's choices, by the rules its texts are read with: only "Yes"
// is yes (IsYes), the baud rate by ParseBaudRate; a raw binary's load
// address is named as the settings file names it.
JobChoices JobChoicesFrom(const DownloadSettings& settings);

// Puts `choices` into the record's fields as the record stores them, so a
// front end that made them from its own flags can save them.
void StoreJobChoices(const JobChoices& choices, DownloadSettings& settings);

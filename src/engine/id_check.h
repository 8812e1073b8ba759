#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/flash_pages.h"

// What the boot loader's ID string says about the board on the line.
enum class IdVerdict {
  WrongFamily,  // not one of ours: keep probing
  WrongPart,    // one of ours, but not the part the settings name
  Correct,
};

// Compares the received text (up to its first zero byte) with the Part
// setting: the family prefix, then the first 8 characters. A text too short
// for a comparison fails it.
IdVerdict CheckIdString(std::string_view received, std::string_view partSetting);

// The part database section the board belongs to: the leading letters and
// digits of the ID string, at most 10.
std::string PartSectionName(std::string_view received);

// Older revisions of the listed parts can only program whole halfwords; the
// revision characters 15 and 17 tell which boards are new enough.
bool NeedsHalfwordPadding(std::string_view received);

// The exclusive upper bound for record addresses, from the part database's
// KStart text; a text that is not "0x" and hexadecimal digits gives the
// size of the flash window.
std::uint32_t KernelStartFromText(std::string_view text);

class PartDatabase;

// The bound of record addresses for a board whose ID string is `received`,
// on a job for the part `partSetting`, and what the user must be told of
// it. The board's own section of the part database gives the kernel start;
// when it has none, the section of the part the job names does (the ID
// check found the two alike), and the warning says so; when neither has
// one, only the flash window bounds the file, and the warning says that.
struct KernelBound {
  std::uint32_t kStart = 0;
  std::string warning;  // "" when the board's own section was found
};
KernelBound LookUpKernelBound(const PartDatabase& database, std::string_view received,
                              std::string_view partSetting);

// What a correct ID string tells about the board on the line: handed to
// the flash job that follows it, and kept for Run steps until the next
// correct ID string. The defaults hold before any board has answered.
struct IdentifiedBoard {
  // The exclusive bound of record addresses (the part's kernel start).
  std::uint32_t kStart = kFlashWindowSize;
  // Records go out padded to whole halfwords (NeedsHalfwordPadding).
  bool padToHalfwords = false;
  // The board takes a run address other than 0 (a reset).
  bool resetSupported = false;
};

// The board whose correct ID string is `received`, with the kernel bound
// found in the part database (LookUpKernelBound).
IdentifiedBoard IdentifyBoard(std::string_view received, const KernelBound& bound);

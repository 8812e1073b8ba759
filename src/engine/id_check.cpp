/*
 * Turns the ID string a board sends into a verdict on the part and into the limits a flash job
 * works under. CheckIdString judges the string; IdentifyBoard does not repeat that test, so it
 * relies on a string already found correct. LookUpKernelBound supplies the address bound that
 * IdentifyBoard joins with the padding rule. No state is kept between calls.
 */
#include "engine/id_check.h"

#include <algorithm>
#include <array>

#include "config/part_database.h"
#include "engine/flash_pages.h"

namespace {

constexpr std::string_view kFamilyPrefix = "TOLM";
constexpr std::size_t kPartNameLength = 8;
constexpr std::size_t kMaxSectionName = 10;

constexpr std::array<std::string_view, 8> kRevisionCheckedParts = {
    "TOLM3101", "TOLM3102", "TOLM3103", "TOLM3104", "TOLM3105", "TOLM3106", "TOLM3107", "TOLM3108"};

constexpr std::string_view kKernelStartKey = "KStart";
// What a lookup gives for a part or key the database does not have.
constexpr std::string_view kNoValue = "-1";

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

IdVerdict CheckIdString(std::string_view received, std::string_view partSetting) {
  if (!received.starts_with(kFamilyPrefix)) {
    return IdVerdict::WrongFamily;
  }
  // substr shortens silently, so without the size tests two equal texts of under 8 characters
  // would pass as a match.
  if (received.size() < kPartNameLength || partSetting.size() < kPartNameLength ||
      received.substr(0, kPartNameLength) != partSetting.substr(0, kPartNameLength)) {
    return IdVerdict::WrongPart;
  }
  return IdVerdict::Correct;
}

std::string PartSectionName(std::string_view received) {
  const auto end = std::find_if(received.begin(), received.end(), [](char c) {
    return !IsAsciiAlnum(static_cast<unsigned char>(c));
  });
  // The first other character ends the name: "TOLM3101-A" gives "TOLM3101".
  const auto length = std::min<std::size_t>(end - received.begin(), kMaxSectionName);
  return std::string(received.substr(0, length));
}

bool NeedsHalfwordPadding(std::string_view received) {
  if (received.size() < kPartNameLength ||
      std::find(kRevisionCheckedParts.begin(), kRevisionCheckedParts.end(),
                received.substr(0, kPartNameLength)) == kRevisionCheckedParts.end()) {
    return false;
  }
  // A character the board did not send reads as a zero byte, which fails
  // the revision test.
  const auto at = [&](std::size_t i) {
    return i < received.size() ? static_cast<unsigned char>(received[i]) : 0;
  };
  // Indexes count from 0. With 'J' (0x4A) at 15 and '2' at 17 the board needs no padding; with '0'
  // at 17 it does.
  const bool newRevision = at(15) >= 0x49 && at(15) <= 0x7F && at(17) >= '1' && at(17) <= '9';
  return !newRevision;
}

KernelBound LookUpKernelBound(const PartDatabase& database, std::string_view received,
                              std::string_view partSetting) {
  const std::string boardPart = PartSectionName(received);
  const std::string boardText = database.ReadPartValue(boardPart, kKernelStartKey, kNoValue);
  // A KStart text that is present but malformed still counts as found: the bound becomes the
  // window size, with no warning.
  if (boardText != kNoValue) {
    return {KernelStartFromText(boardText), ""};
  }
  const std::string missing = "board's part " + boardPart + " is not in kvtchip.ini";
  const std::string update = ": update kvtchip.ini; until then only the " +
                             std::to_string(kFlashWindowSize / 1024) +
                             " KB flash window bounds the file's addresses";
  // When both names are equal a second lookup would only miss again, so the shorter warning below
  // is used.
  if (!partSetting.empty() && partSetting != boardPart) {
    const std::string jobText = database.ReadPartValue(partSetting, kKernelStartKey, kNoValue);
    if (jobText != kNoValue) {
      return {KernelStartFromText(jobText),
              missing + ": using the " + std::string(partSetting) + " entry"};
    }
    return {kFlashWindowSize, missing + ", nor is " + std::string(partSetting) + update};
  }
  return {kFlashWindowSize, missing + update};
}

IdentifiedBoard IdentifyBoard(std::string_view received, const KernelBound& bound) {
  return {bound.kStart, NeedsHalfwordPadding(received), true};
}

std::uint32_t KernelStartFromText(std::string_view text) {
  std::uint32_t value = 0;
  // Malformed text gives 0x20000, so addresses stay bounded by the window.
  return ParsePartNumber(text, value) ? value : kFlashWindowSize;
}

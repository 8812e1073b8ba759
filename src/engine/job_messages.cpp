/*
 * Builds the worker's texts from numbers and names, with no state kept between calls. Numbers in
 * hexadecimal go through HexText, whose format string sets the width and the letter case, so each
 * family of messages keeps its own look. The callers get finished strings and do the showing
 * themselves.
 */
#include "engine/job_messages.h"

#include <cstdio>

#include "engine/flash_pages.h"

namespace {

// `format` must take exactly one unsigned long, hence the cast and the "l" in each format here.
// The longest result, "0x" and eight digits, fits the buffer with its terminator.
std::string HexText(const char* format, std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(value));
  return text;
}

// Lower case and unpadded, unlike AddressText: 0x130 gives "0x130", not "0x00130". Both bounds
// print as given, so the caller decides whether the second is inclusive.
std::string HexPair(std::uint32_t first, std::uint32_t second) {
  return HexText("0x%lx", first) + " - " + HexText("0x%lx", second);
}

}  // namespace

std::string AddressText(std::uint32_t address) {
  return HexText("0x%05lX", address);
}

std::string FlashOffsetText(std::uint32_t address) {
  // The remainder drops the link base: 0x80130 modulo 0x20000 is 0x130, shown as "0x00130".
  return AddressText(address % kFlashWindowSize);
}

std::string CountLine(std::string_view prefix, std::uint32_t count, std::string_view suffix) {
  return std::string(prefix) + std::to_string(static_cast<int>(count)) + std::string(suffix);
}

std::string WrongAddressText(std::uint32_t first, std::uint32_t last, std::string_view step) {
  return "Wrong memory address " + HexPair(first, last) + " \n " + std::string(step) + " aborted.";
}

std::string WriteErrorText(std::uint32_t first, std::uint32_t end) {
  return "Error at " + HexPair(first, end) + " \n Download aborted.";
}

std::string EraseFailureText(std::uint32_t pageOffset) {
  return "Erase failure at " + HexText("0x%08lX", pageOffset) + ". Process aborted.";
}

std::string VerifyLastWordFailureText(std::uint32_t pageOffset) {
  return "Verify failure in block at " + HexText("0x%08lX", pageOffset) + ". Process aborted.";
}

std::string VerifySignatureFailureText(std::uint32_t pageOffset) {
  return "Verify failure at " + HexText("0x%08lX", pageOffset) + ". Process aborted.";
}

std::string ReadyLine(const std::string& baud) {
  return "Ready @ " + baud + " baud n,8,1.";
}

std::string ConnectLine(const std::string& port, const std::string& baud) {
  return "    Connect test board to PC " + port + " at " + baud + " Baud.";
}

std::array<std::string, 2> OpeningLines(const std::string& port, const std::string& baud) {
  return {ConnectLine(port, baud), "    Click Start."};
}

std::array<std::string, 2> FlashErrorLines() {
  return {"Flash error.", "    Check setup and try downloading again."};
}

std::string WaitingText(const std::string& port, const std::string& baud,
                        std::chrono::seconds waited) {
  constexpr std::string_view kDevFolder = "/dev/";
  // Searching back from position 0 can match only at the start, so this is a prefix test:
  // "/dev/ttyUSB0" becomes "ttyUSB0", while "COM3" stays whole.
  const std::string name = port.rfind(kDevFolder, 0) == 0 ? port.substr(kDevFolder.size()) : port;
  return "waiting for the boot loader on " + name + " at " + baud +
         " baud: " + std::to_string(waited.count()) + " s; reset the board into its boot loader";
}

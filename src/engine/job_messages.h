#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The texts the worker shows, formatted from their numbers. Texts with a
// line break carry a real "\n".

// An address as the console's own lines give it: "0x" and five or more
// upper-case hexadecimal digits, enough for the flash window ("0x00130").
std::string AddressText(std::uint32_t address);
// Where `address` lands in the board's 128 KB flash window, as AddressText
// gives it. Every line about a place in the flash names it so, whatever
// address the file was linked at: a file linked at 0x80000 writes its first
// byte at 0x00000, as the erased and verified pages are counted.
std::string FlashOffsetText(std::uint32_t address);

// "<prefix><count><suffix>", e.g. "Downloading ... 1024 bytes".
std::string CountLine(std::string_view prefix, std::uint32_t count, std::string_view suffix);

// A record [first, last] that reaches the kernel area; `step` is "Erase"
// or "Download".
std::string WrongAddressText(std::uint32_t first, std::uint32_t last, std::string_view step);
// A refused write of the record [first, end).
std::string WriteErrorText(std::uint32_t first, std::uint32_t end);
std::string EraseFailureText(std::uint32_t pageOffset);
std::string VerifyLastWordFailureText(std::uint32_t pageOffset);
std::string VerifySignatureFailureText(std::uint32_t pageOffset);
std::string ReadyLine(const std::string& baud);
std::string ConnectLine(const std::string& port, const std::string& baud);
// The first lines of a session's window: where to connect the board, and
// what to do next.
std::array<std::string, 2> OpeningLines(const std::string& port, const std::string& baud);
// The last lines of a job that failed.
std::array<std::string, 2> FlashErrorLines();
// The wait for the board so far, as a clause each front end sets in its own
// style: "waiting for the boot loader on ttyUSB0 at 115200 baud: 12 s;
// reset the board into its boot loader". A port in /dev is named without
// the folder.
std::string WaitingText(const std::string& port, const std::string& baud,
                        std::chrono::seconds waited);

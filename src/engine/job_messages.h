#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The texts the worker shows, formatted from their numbers. Texts with a
// line break carry a real "\n".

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
// The wait for the board so far, as a clause each front end sets in its own
// style: "waiting for the boot loader on ttyUSB0 at 115200 baud: 12 s;
// reset the board into its boot loader". A port in /dev is named without
// the folder.
std::string WaitingText(const std::string& port, const std::string& baud,
                        std::chrono::seconds waited);

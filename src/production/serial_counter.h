#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The counter file of serial numbers: one line, the next number to give.
// Every station that shares the file takes its numbers from it under the
// file's lock, and the counter is advanced on the disk before the number is
// used, so no number is given twice whatever crashes: a number taken by a
// board that then failed, or by a program killed before it wrote the board,
// is skipped, never given again.

struct CounterOutcome {
  std::uint64_t number = 0;  // meaningful when error is empty
  std::string error;         // why no number could be had, naming the file

  bool Ok() const { return error.empty(); }
};

// The number the next take would give, read without taking it: for the
// checks before any board is touched. `start` (--serial-start) stands for a
// counter that does not exist yet, and raises one that is below it.
CounterOutcome PeekSerialCounter(const std::string& path, std::optional<std::uint64_t> start);

// Takes the next number: the counter then holds the number after it, on the
// disk. `largest` is the greatest number the caller can use: a counter past
// it gives an error and stays as it was.
CounterOutcome TakeSerialNumber(const std::string& path, std::optional<std::uint64_t> start,
                                std::uint64_t largest);

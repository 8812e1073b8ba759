/*
 * Chooses the sentence that tells the user what a stopped job or Run step left on the board.
 */
#include "engine/board_state.h"

std::string StoppedText(BoardState state) {
  switch (state) {
    case BoardState::Untouched:
      return "Stopped. The board was not changed.";
    case BoardState::Erased:
      return "Stopped after erasing: nothing was written, the board holds no program.";
    case BoardState::PartlyWritten:
      return "Stopped while writing: the board holds part of the file, download it again.";
    case BoardState::WrittenNotVerified:
      return "Stopped while verifying: the file is written but not verified.";
    case BoardState::NotStarted:
      return "Stopped before the board confirmed the Run command: it keeps its program, which may "
             "not have started.";
  }
  // Reached only by a value that is no enumerator; the switch has no default, so compilers can
  // warn of a state left out.
  return {};
}

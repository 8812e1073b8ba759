/*
 * Keeps one state for each flash page, starting from what the layout says and overwritten as a job
 * maps and steps through pages. State changes go through Set, which raises the revision only when
 * a state differs.
 */
#include "engine/page_states.h"

#include <utility>

namespace {

PageState StateAfter(PageStep step) {
  switch (step) {
    case PageStep::Unchanged:
      return PageState::Unchanged;
    case PageStep::Erased:
      return PageState::Erased;
    case PageStep::Written:
      return PageState::Written;
    case PageStep::Verified:
      return PageState::Verified;
    case PageStep::Failed:
      break;
  }
  return PageState::Failed;
}

}  // namespace

PageStates::PageStates(FlashLayout layout) {
  SetLayout(std::move(layout));
}

void PageStates::SetLayout(FlashLayout layout) {
  layout_ = std::move(layout);
  Forget();
}

void PageStates::Forget() {
  for (std::uint32_t page = 0; page < kFlashPageCount; ++page) Set(page, LayoutState(page));
  // Raised even when no page changed state, as a new layout may differ in its page count alone.
  ++revision_;
}

void PageStates::Map(const PageMap& pages) {
  for (std::uint32_t page = 0; page < kFlashPageCount; ++page) {
    Set(page, pages.test(page) ? PageState::ToDo : LayoutState(page));
  }
}

void PageStates::Step(std::uint32_t page, PageStep step) {
  // Failed is sticky: a later Written or Verified can't hide it, and only Map or Forget clears it.
  if (page >= layout_.pageCount || states_[page] == PageState::Failed) return;
  Set(page, StateAfter(step));
}

std::array<std::uint32_t, kPageStateCount> PageStates::Counts() const {
  std::array<std::uint32_t, kPageStateCount> counts{};
  for (std::uint32_t page = 0; page < layout_.pageCount; ++page) {
    ++counts[static_cast<std::size_t>(states_[page])];
  }
  return counts;
}

PageState PageStates::LayoutState(std::uint32_t page) const {
  // Tested first, so a kernel page that the mask also selects shows as Kernel.
  if (page >= layout_.kernelPage) return PageState::Kernel;
  return Protected(page) ? PageState::Protected : PageState::OutsideFile;
}

void PageStates::Set(std::uint32_t page, PageState state) {
  if (states_[page] == state) return;
  states_[page] = state;
  ++revision_;
}

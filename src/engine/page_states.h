#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/flash_layout.h"
#include "engine/loader_window.h"

// What a picture of the flash shows for one page.
enum class PageState : std::uint8_t {
  OutsideFile,  // the file touches it not, or no job has mapped the file yet
  Kernel,       // the boot loader's own: no file may reach it
  Protected,    // outside the file, in a range the protection mask selects
  ToDo,         // the file touches it and the job has not reached it (yet)
  Erased,
  Written,
  Verified,
  Unchanged,  // the page check found it holding its contents
  Failed,
};
inline constexpr std::size_t kPageStateCount = 9;

// Which page of a part's flash is in which state: the layout's, until a
// job maps the file's pages and steps through them (LoaderWindow's
// PagesMapped and PageStepped). A failed page stays failed until the next
// job maps the file again.
class PageStates {
 public:
  explicit PageStates(FlashLayout layout = {});

  // Another part or protection mask: the states of the last job go.
  void SetLayout(FlashLayout layout);
  // The file has changed: what the last job did to the old one goes.
  void Forget();
  void Map(const PageMap& pages);
  void Step(std::uint32_t page, PageStep step);

  const FlashLayout& Layout() const { return layout_; }
  std::uint32_t PageCount() const { return layout_.pageCount; }
  // Of a page below PageCount().
  PageState State(std::uint32_t page) const { return states_[page]; }
  // The protection mask selects the page, whatever its state.
  bool Protected(std::uint32_t page) const { return layout_.protectedPages.test(page); }
  // How many of the part's pages are in each state (by PageState's value).
  std::array<std::uint32_t, kPageStateCount> Counts() const;
  // Changes whenever a page's state does, so a picture redraws only then.
  std::uint64_t Revision() const { return revision_; }

 private:
  PageState LayoutState(std::uint32_t page) const;
  void Set(std::uint32_t page, PageState state);

  FlashLayout layout_;
  std::array<PageState, kFlashPageCount> states_{};
  std::uint64_t revision_ = 0;
};

/*
 * Counts the job's events before passing them on, so the tally already includes an event when the
 * front end's window hears of it.
 */
#include "engine/tallying_window.h"

void TallyingWindow::BoardIdentified(const std::string& id) {
  tally_.BoardIdentified(id);
  window_.BoardIdentified(id);
}

void TallyingWindow::PassStarted(JobPass pass, int total) {
  tally_.PassStarted(pass);
  window_.PassStarted(pass, total);
}

void TallyingWindow::PageStepped(std::uint32_t page, PageStep step) {
  tally_.PageStepped(page, step);
  window_.PageStepped(page, step);
}

void TallyingWindow::PagesChecked(int unchanged, int checked) {
  tally_.PagesChecked(unchanged, checked);
  window_.PagesChecked(unchanged, checked);
}

void TallyingWindow::PacketResent(const std::string& line) {
  // The tally takes the event alone; the text is for the window.
  tally_.PacketResent();
  window_.PacketResent(line);
}

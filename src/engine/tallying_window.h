#pragma once

#include "engine/job_tally.h"
#include "engine/loader_window.h"

// The window as the worker sees it: every call goes on to the front end's
// window, and what the job did is counted on the way (JobTally) for the
// job log. Called from the worker's thread only.
class TallyingWindow : public LoaderWindow {
 public:
  explicit TallyingWindow(LoaderWindow& window) : window_(window) {}

  // A new job begins: the counts start again.
  void Restart() { tally_ = JobTally(); }
  const JobCounts& Counts() const { return tally_.Counts(); }

  void AddStatusLine(const std::string& text) override { window_.AddStatusLine(text); }
  void SetProgressRange(int upper) override { window_.SetProgressRange(upper); }
  void SetProgressPos(int pos) override { window_.SetProgressPos(pos); }
  void ShowMessage(const std::string& text) override { window_.ShowMessage(text); }
  void ReportUnattended(const std::string& text) override { window_.ReportUnattended(text); }
  void Warn(const std::string& text) override { window_.Warn(text); }
  void EndDialog(int code) override { window_.EndDialog(code); }
  void BoardIdentified(const std::string& id) override;
  void PassStarted(JobPass pass, int total) override;
  void PacketAnswered(const LoaderPacket& packet, PacketResult result) override {
    window_.PacketAnswered(packet, result);
  }
  void StageReached(WorkerStage stage) override { window_.StageReached(stage); }
  void PagesChecked(int unchanged, int checked) override;
  void PagesMapped(const PageMap& pages) override { window_.PagesMapped(pages); }
  void PageStepped(std::uint32_t page, PageStep step) override;
  void Stopped(BoardState state) override { window_.Stopped(state); }
  void JobEnded(bool succeeded, std::uint32_t bytes) override {
    window_.JobEnded(succeeded, bytes);
  }
  void PacketResent(const std::string& line) override;

 private:
  LoaderWindow& window_;
  JobTally tally_;
};

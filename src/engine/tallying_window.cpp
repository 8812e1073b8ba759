#include "engine/tallying_window.h"

void TallyingWindow::BoardIdentified(const std::string& id) {
  tally_.BoardIdentified(id);
  window_.BoardIdentified(id);
}

void TallyingWindow::PassStarted(JobPass pass, int total) {
  tally_.PassStarted(pass);
  window_.PassStarted(pass, total);
}

void TallyingWindow::PacketAnswered(const LoaderPacket& packet, PacketResult result) {
  if (result == PacketResult::Accepted) {
    if (const std::optional<PacketFields> fields = ReadPacketFields(packet)) {
      tally_.PacketAccepted(*fields);
    }
  }
  window_.PacketAnswered(packet, result);
}

void TallyingWindow::PagesChecked(int unchanged, int checked) {
  tally_.PagesChecked(unchanged, checked);
  window_.PagesChecked(unchanged, checked);
}

void TallyingWindow::PacketResent(const std::string& line) {
  tally_.PacketResent();
  window_.PacketResent(line);
}

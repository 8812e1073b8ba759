/*
 * Opens a pseudo-terminal pair, keeps the master and gives out the terminal's path for the code
 * under test to open. If opening fails, the path stays empty and master_ stays -1, which callers
 * can check through TerminalPath().
 */
#include "support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>

#include "support/test_clock.h"

PtyPeer::PtyPeer() {
  int terminal = -1;
  if (openpty(&master_, &terminal, nullptr, nullptr, nullptr) != 0) return;
  char name[256];
  if (ptsname_r(master_, name, sizeof name) == 0) terminal_ = name;
  // Just the path is needed from here on; whoever opens it holds the terminal side.
  close(terminal);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyPeer::~PtyPeer() {
  CloseMaster();
}

void PtyPeer::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyPeer::Write(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    // A failed write ends the call without a report, the rest unsent.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> PtyPeer::Read(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> got;
  const auto deadline = TestClock::now() + timeout;
  while (got.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now());
    if (left.count() <= 0) break;
    pollfd pfd{master_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[512];
    // Capped at what is still wanted, so surplus bytes wait for the next Read().
    const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

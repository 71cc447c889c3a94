/*
 * Waits on Linux for a burst of changes on a file descriptor, with a cancel that cannot be missed.
 * poll watches the cancel eventfd and the source together. The caller's drain() sorts out what was
 * read. The first relevant change starts a deadline, and the wait ends after a quiet period or at
 * that deadline.
 */
#include "platform/watchwait.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tarvox {

CancelFlag::CancelFlag() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CancelFlag::Signal() {
  const uint64_t one = 1;
  // The counter is never read, so it stays readable; a full counter (after
  // 2^64-2 signals) is still readable, so EAGAIN is harmless.
  [[maybe_unused]] const ssize_t n = ::write(m_fd.get(), &one, sizeof one);
}

WatchResult WaitForBurst(int fd, const CancelFlag& cancel, const std::function<DrainResult()>& drain,
                         std::chrono::milliseconds settle, std::chrono::milliseconds maxBurst) {
  using Clock = std::chrono::steady_clock;
  bool seen = false;
  Clock::time_point deadline{};
  for (;;) {
    // Before the first change, poll blocks with no timeout, so only a cancel, an event or an error
    // ends it.
    int timeout = -1;
    if (seen) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return WatchResult::Changed;
      // With settle 30 ms and 400 ms left, the timeout is 30; with 10 ms left, it is 10.
      timeout = static_cast<int>(std::min(settle, left).count());
    }
    pollfd fds[2] = {{cancel.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WatchResult::Failed;
    }
    // The cancel is checked first, so it wins even when the source is readable as well.
    if (fds[0].revents != 0) return WatchResult::Cancelled;
    if (n == 0) return WatchResult::Changed;  // quiet for `settle` after a change
    // An error or invalid descriptor with no data fails; when data is pending too, drain() runs
    // first.
    if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0 && (fds[1].revents & POLLIN) == 0)
      return WatchResult::Failed;
    switch (drain()) {
      case DrainResult::Error:
        return WatchResult::Failed;
      case DrainResult::Relevant:
        // Only the first relevant change sets the deadline, so later changes cannot stretch the
        // burst past maxBurst.
        if (!seen) {
          seen = true;
          deadline = Clock::now() + maxBurst;
        }
        break;
      case DrainResult::Nothing:
        break;
    }
  }
}

}  // namespace tarvox

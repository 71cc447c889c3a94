/*
 * Implements ChangeSignal. Notify, Fail and Cancel only set a flag under the mutex and wake the
 * waiter; Wait turns flags and poll results into one result, collapsing a burst of changes into a
 * single Changed.
 */
#include "platform/changesignal.h"

#include <algorithm>

namespace tarvox {

void ChangeSignal::Notify() {
  {
    std::scoped_lock lock(m_mutex);
    m_pending = true;
  }
  m_cv.notify_all();
}

void ChangeSignal::Fail() {
  {
    std::scoped_lock lock(m_mutex);
    m_failed = true;
  }
  m_cv.notify_all();
}

void ChangeSignal::Cancel() {
  {
    std::scoped_lock lock(m_mutex);
    m_cancelled = true;
  }
  m_cv.notify_all();
}

WatchResult ChangeSignal::Wait(const std::function<bool()>& poll, std::chrono::milliseconds pollEvery,
                               std::chrono::milliseconds settle, std::chrono::milliseconds maxBurst) {
  using Clock = std::chrono::steady_clock;
  bool seen = false;
  Clock::time_point first{}, last{};
  std::unique_lock lock(m_mutex);
  const auto woken = [this] { return m_cancelled || m_pending || m_failed; };
  for (;;) {
    // Cancel is checked before Fail, so a cancel wins when both flags are set.
    if (m_cancelled) return WatchResult::Cancelled;
    if (m_failed) return WatchResult::Failed;
    bool changed = m_pending;
    m_pending = false;
    if (!changed && poll) {
      lock.unlock();
      changed = poll();
      lock.lock();
      if (m_cancelled) return WatchResult::Cancelled;
    }
    const auto now = Clock::now();
    if (changed) {
      if (!seen) first = now;
      seen = true;
      last = now;
    }
    // Take a Notify at 0 ms with nothing after it: the wait runs to last + 30 ms, and the next
    // pass returns Changed. Steady changes every 20 ms still end at first + 1000 ms.
    if (seen && (now - last >= settle || now - first >= maxBurst)) return WatchResult::Changed;
    auto until = Clock::time_point::max();
    if (poll) until = now + pollEvery;
    if (seen) until = std::min({until, last + settle, first + maxBurst});
    if (until == Clock::time_point::max())
      m_cv.wait(lock, woken);
    else
      m_cv.wait_until(lock, until, woken);
  }
}

}  // namespace tarvox

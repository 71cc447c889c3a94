#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/addresswatch.h"

namespace tarvox {

// How long a burst must be quiet before it is reported, and how long it may
// last at most, so a steady stream of changes is still reported. A DHCP
// client sets the address and the default route a few milliseconds apart;
// a longer quiet time is only what a user waits for before the login. A
// route that comes later still is a change of its own, seen again.
constexpr std::chrono::milliseconds kChangeSettle{30};
constexpr std::chrono::milliseconds kChangeMaxBurst{1000};

// The waiting half of an address watch for systems that announce changes by
// callback (on a thread of their own) or not at all (then `poll` looks). One
// thread waits; Notify and Cancel may come from any thread.
class ChangeSignal {
 public:
  // A change happened (a system callback); cheap, never blocks for long.
  void Notify();
  // The source broke: the waiter gets Failed once no cancel came first.
  void Fail();
  // Wakes the waiter; every later Wait returns Cancelled at once.
  void Cancel();

  // Blocks until a change (from Notify, or from `poll` returning true when
  // it is called every `pollEvery`), then until changes have been quiet for
  // `settle` or `maxBurst` has passed since the first. A cancel wins at any
  // moment. `poll` runs on the waiting thread without the lock held.
  WatchResult Wait(const std::function<bool()>& poll = {},
                   std::chrono::milliseconds pollEvery = std::chrono::milliseconds(50),
                   std::chrono::milliseconds settle = kChangeSettle,
                   std::chrono::milliseconds maxBurst = kChangeMaxBurst);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_pending = false;
  bool m_failed = false;
  bool m_cancelled = false;
};

}  // namespace tarvox

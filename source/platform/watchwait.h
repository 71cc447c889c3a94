#pragma once

#include <chrono>
#include <functional>

#include "platform/addresswatch.h"
#include "core/uniquefd.h"

namespace tarvox {

// An eventfd that stays readable once signalled: a cancel that no later wait
// can miss.
class CancelFlag {
 public:
  CancelFlag();
  bool valid() const { return m_fd.valid(); }
  void Signal();
  int fd() const { return m_fd.get(); }

 private:
  UniqueFd m_fd;
};

enum class DrainResult {
  Nothing,   // only events that do not count
  Relevant,  // at least one change
  Error,     // the source broke
};

// How long a burst must be quiet before it is reported, and how long it may
// last at most, so a steady stream of changes is still reported. A DHCP
// client sets the address and the default route a few milliseconds apart;
// a longer quiet time is only what a user waits for before the login. A
// route that comes later still is a change of its own, seen again.
constexpr std::chrono::milliseconds kBurstSettle{30};
constexpr std::chrono::milliseconds kBurstMax{1000};

// Waits until `fd` delivers a change that drain() (called whenever fd is
// readable; it must read without blocking) counts, then keeps draining until
// the source has been quiet for `settle` or `maxBurst` has passed since the
// first change. A cancel wins at any moment.
WatchResult WaitForBurst(int fd, const CancelFlag& cancel, const std::function<DrainResult()>& drain,
                         std::chrono::milliseconds settle = kBurstSettle,
                         std::chrono::milliseconds maxBurst = kBurstMax);

}  // namespace tarvox

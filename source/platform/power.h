#pragma once

#include <functional>
#include <memory>

namespace tarvox {

enum class PowerEvent {
  Suspend,  // the system is about to sleep
  Resume,   // the system woke up
};

// Delivers power events while it lives; destroying it stops the delivery and
// waits for a callback in progress to return. A callback must not destroy
// its own monitor.
class PowerMonitor {
 public:
  virtual ~PowerMonitor() = default;
};

class PowerEvents {
 public:
  virtual ~PowerEvents() = default;

  // Calls onEvent for every suspend and resume, on a thread that is not the
  // caller's. nullptr when power events cannot be watched (logged).
  virtual std::unique_ptr<PowerMonitor> WatchPower(std::function<void(PowerEvent)> onEvent) = 0;
};

}  // namespace tarvox

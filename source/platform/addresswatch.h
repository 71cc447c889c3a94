#pragma once

namespace tarvox {

enum class WatchResult {
  Changed,    // addresses, routes or links changed (a burst counts once)
  Cancelled,  // Cancel() was called
  Failed,     // the watch broke; no further changes will be seen
};

// Waits for address changes of the adapters. One thread waits; any thread may
// cancel. The owner destroys the watch only after the waiting thread has
// returned from WaitForChange (joined).
class AddressWatch {
 public:
  virtual ~AddressWatch() = default;

  // Blocks until a change, a cancel or a failure. Changes that arrive close
  // together (one address swap is several kernel messages) are reported once,
  // after they have settled. Once cancelled, every call returns Cancelled at
  // once.
  virtual WatchResult WaitForChange() = 0;

  // Wakes the waiting thread at once; safe from any thread, more than once.
  virtual void Cancel() = 0;
};

}  // namespace tarvox

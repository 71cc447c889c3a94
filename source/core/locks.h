#pragma once

#include <mutex>

namespace tarvox {

// The six process-wide locks. They are created on first use and never
// destroyed, so no thread can ever find one of them gone while it still runs.
// All are recursive: the log lock is re-entered through the output pane, and
// the others keep the re-entrant behaviour callers have always relied on.
enum class LockId {
  Log,         // log file and output pane
  CertAction,  // one gateway/cloud step or one start/stop decision at a time
  AddrChange,  // address-change handling of the main window
  GameConfig,  // game-line configuration
  Wlan,        // WLAN checks; taken inside CertAction, never the other way
  Event,       // m_event_cs: one engine HTTP exchange in flight at a time
};

std::recursive_mutex& ProcessLock(LockId id);

// Enter and leave one of the locks. For the request lock the four stages are
// also echoed to the console sink (never to the log file).
void PCS(LockId id);
void VCS(LockId id);

// RAII form of PCS/VCS: the request lock with its console trace, held for
// the scope.
class TracedProcessLock {
 public:
  explicit TracedProcessLock(LockId id) : m_id(id) { PCS(id); }
  ~TracedProcessLock() { VCS(m_id); }
  TracedProcessLock(const TracedProcessLock&) = delete;
  TracedProcessLock& operator=(const TracedProcessLock&) = delete;

 private:
  LockId m_id;
};

// RAII form for code that does not need the console trace.
class ScopedProcessLock {
 public:
  explicit ScopedProcessLock(LockId id) : m_lock(ProcessLock(id)) {}
 private:
  std::scoped_lock<std::recursive_mutex> m_lock;
};

}  // namespace tarvox

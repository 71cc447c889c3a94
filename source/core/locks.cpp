#include "core/locks.h"

#include <array>

#include "core/log.h"

namespace tarvox {

std::recursive_mutex& ProcessLock(LockId id) {
  // Function-local static: constructed once, thread-safe, and intentionally
  // leaked so that no late thread can touch a destroyed mutex at exit.
  static auto* locks = new std::array<std::recursive_mutex, 6>();
  return (*locks)[static_cast<size_t>(id)];
}

void PCS(LockId id) {
  const bool trace = id == LockId::Event;
  if (trace) ConsoleEcho("BEGIN PCS m_event_cs\n");
  ProcessLock(id).lock();
  if (trace) ConsoleEcho("END PCS m_event_cs\n");
}

void VCS(LockId id) {
  const bool trace = id == LockId::Event;
  if (trace) ConsoleEcho("BEGIN VCS m_event_cs\n");
  ProcessLock(id).unlock();
  if (trace) ConsoleEcho("END VCS m_event_cs\n");
}

}  // namespace tarvox

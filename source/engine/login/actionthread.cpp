#include "engine/login/actionthread.h"

#include "core/log.h"
#include "core/threadtune.h"
#include "engine/login/actions.h"

namespace tarvox {

ActionThread::ActionThread(std::string logName, Handler handler,
                           std::chrono::milliseconds spacing)
    : m_logName(std::move(logName)), m_handler(std::move(handler)), m_spacing(spacing) {}

ActionThread::~ActionThread() { Stop(); }

void ActionThread::Start() {
  std::unique_lock lock(m_mutex);
  if (m_running || m_stopping) return;
  if (m_thread.joinable()) {
    // The previous loop ended by a quit message; reap it before a new one.
    std::thread old = std::move(m_thread);
    lock.unlock();
    old.join();
    lock.lock();
    if (m_running || m_stopping) return;
  }
  m_running = true;
  m_thread = std::thread([this] { Loop(); });
  m_threadId = m_thread.get_id();
}

bool ActionThread::IsRunning() const {
  std::scoped_lock lock(m_mutex);
  return m_running;
}

bool ActionThread::IsCurrentThread() const {
  std::scoped_lock lock(m_mutex);
  return m_running && std::this_thread::get_id() == m_threadId;
}

bool ActionThread::Post(uint32_t code) {
  {
    std::scoped_lock lock(m_mutex);
    if (m_stopping) return false;
    m_queue.push_back(code);
    if (m_running) {
      m_cv.notify_one();
      return true;
    }
  }
  Start();
  return true;
}

void ActionThread::Stop() {
  std::thread t;
  {
    std::scoped_lock lock(m_mutex);
    m_stopping = true;
    m_queue.clear();
    m_cv.notify_all();
    t = std::move(m_thread);
  }
  if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  if (t.joinable()) t.detach();  // Stop() from inside the handler: the loop ends by itself
}

void ActionThread::Loop() {
  using Clock = std::chrono::steady_clock;
  NameThisThread(m_logName.c_str());
  // The spacing wait paces every step of a login the user waits for.
  WakeThisThreadOnTime();
  Clock::time_point lastStart = Clock::now() - m_spacing;
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_cv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_stopping) break;
    // Keep actions of one thread at least m_spacing apart.
    if (m_cv.wait_until(lock, lastStart + m_spacing, [this] { return m_stopping; })) break;
    const uint32_t code = m_queue.front();
    m_queue.pop_front();
    lock.unlock();
    WriteLog(0, kLogDebug, "%s: recv msg %u", m_logName.c_str(), code - kWmUser);
    if (code == kWmQuit) {
      lock.lock();
      break;
    }
    lastStart = Clock::now();
    m_handler(code);
    lock.lock();
  }
  m_running = false;
}

}  // namespace tarvox

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tarvox {

// One engine thread with its own action queue.
//
// Ownership: Post() copies the code into the queue under m_mutex; the thread
// takes it out under m_mutex and runs the handler with no lock held. The
// handler runs only on this thread. An idle thread blocks until an action
// arrives; the next action starts no sooner than `spacing` after the previous
// one started. kWmQuit in the queue ends the loop in order; Stop() ends it
// after the running action and drops what is still queued.
class ActionThread {
 public:
  using Handler = std::function<void(uint32_t code)>;

  ActionThread(std::string logName, Handler handler,
               std::chrono::milliseconds spacing = std::chrono::milliseconds(100));
  ~ActionThread();
  ActionThread(const ActionThread&) = delete;
  ActionThread& operator=(const ActionThread&) = delete;

  // Starts the thread when it is not running (again after it ended).
  void Start();
  bool IsRunning() const;
  // Queues a code; starts the thread first when it is not running, unless
  // Stop() was called. Returns false after Stop().
  bool Post(uint32_t code);
  // Ends the loop and joins the thread. Safe to call more than once and from
  // any thread but this one.
  void Stop();
  bool IsCurrentThread() const;

 private:
  void Loop();

  const std::string m_logName;
  const Handler m_handler;
  const std::chrono::milliseconds m_spacing;

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<uint32_t> m_queue;
  bool m_stopping = false;
  bool m_running = false;
  std::thread m_thread;
  std::thread::id m_threadId;
};

}  // namespace tarvox

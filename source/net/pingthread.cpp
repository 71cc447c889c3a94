/*
 * Runs pings for one CPing on its own worker thread. StartPing overwrites the single pending Run
 * and sets m_go under the mutex. Loop takes the Run and calls Ping outside the lock. The
 * destructor sets m_stop, aborts the current run and joins the worker.
 */
#include "net/pingthread.h"

namespace tarvox {

CPingThread::CPingThread(PingEnvironment environment)
    : m_ping(std::move(environment)), m_thread([this] { Loop(); }) {}

CPingThread::~CPingThread() {
  {
    std::scoped_lock lock(m_mutex);
    m_stop = true;
  }
  m_ping.Abort();
  m_wake.notify_all();
  m_thread.join();
}

void CPingThread::StartPing(int size, int count, std::string host, PingReport* report) {
  {
    std::scoped_lock lock(m_mutex);
    m_run = Run{size, count, std::move(host), report};
    m_go = true;
  }
  m_wake.notify_all();
}

void CPingThread::Loop() {
  for (;;) {
    Run run;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_go || m_stop; });
      // Stop is checked before go, so a run still pending at destruction is dropped.
      if (m_stop) return;
      m_go = false;
      run = std::move(m_run);
    }
    if (run.report != nullptr) m_ping.Ping(run.size, run.count, run.host, *run.report);
  }
}

}  // namespace tarvox

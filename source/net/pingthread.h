#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "net/ping.h"

namespace tarvox {

// The ping window's worker: runs one Ping at a time on a thread of its own.
//
// StartPing hands over a run (size, count, host and where to report) and wakes
// the worker; a run asked for while another is in progress is carried out
// after it, and only the latest such request is kept. The report object must
// outlive this object: the worker calls it until the destructor has joined.
// The destructor cuts the current run short (its waits end at once; its end
// is still reported) and joins the worker.
class CPingThread {
 public:
  explicit CPingThread(PingEnvironment environment = {});
  ~CPingThread();
  CPingThread(const CPingThread&) = delete;
  CPingThread& operator=(const CPingThread&) = delete;

  void StartPing(int size, int count, std::string host, PingReport* report);

 private:
  struct Run {
    int size = 0;
    int count = 0;
    std::string host;
    PingReport* report = nullptr;
  };

  void Loop();

  CPing m_ping;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_go = false;    // a run is waiting (the automatic-reset event)
  bool m_stop = false;  // the worker must end (the manual-reset event)
  Run m_run;
  std::thread m_thread;  // last: starts once everything above exists
};

}  // namespace tarvox

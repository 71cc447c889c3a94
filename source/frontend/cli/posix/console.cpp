#include "frontend/cli/console.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace tarvox {
namespace {

std::thread& SignalThread() {
  static std::thread thread;
  return thread;
}
std::atomic<bool>& Stopping() {
  static std::atomic<bool> stopping{false};
  return stopping;
}

sigset_t QuitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);  // our own wake-up at the end
  return set;
}

}  // namespace

void WriteTerminal(std::FILE* stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

QuitRequests::~QuitRequests() { Stop(); }

void QuitRequests::Start(std::function<void()> onQuit) {
  // Signals reach only the signal thread, which turns them into a quit; the
  // mask is inherited by every thread started after this.
  const sigset_t set = QuitSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  SignalThread() = std::thread([onQuit = std::move(onQuit)] {
    const sigset_t wanted = QuitSignals();
    int sig = 0;
    while (sigwait(&wanted, &sig) == 0) {
      if (sig == SIGUSR1 && Stopping().load()) return;
      if (sig == SIGINT || sig == SIGTERM) {
        onQuit();
        return;
      }
    }
  });
}

void QuitRequests::Stop() {
  Stopping().store(true);
  std::thread& thread = SignalThread();
  if (thread.joinable()) {
    pthread_kill(thread.native_handle(), SIGUSR1);
    thread.join();
  }
}

}  // namespace tarvox

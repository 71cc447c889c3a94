// Crashes on purpose, with the crash handler installed:
//   crash_helper null|abort|thread TEMPDIR REPORTER [LOGDIR]
// Prints the crashing thread's id first.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "crash/crashdump.h"

namespace tarvox::test {

// The fault itself must reach the handler, not the sanitizer's report of it.
[[gnu::noinline, gnu::no_sanitize_undefined]] void CrashByNullWrite() {
  std::printf("tid %ld\n", static_cast<long>(::syscall(SYS_gettid)));
  std::fflush(stdout);
  int* volatile target = nullptr;
  *target = 1;
}

[[gnu::noinline]] void CrashByAbort() {
  std::printf("tid %ld\n", static_cast<long>(::syscall(SYS_gettid)));
  std::fflush(stdout);
  ::raise(SIGABRT);
}

}  // namespace tarvox::test

int main(int argc, char** argv) {
  if (argc < 4) return 64;
  tarvox::CrashDumpSetup setup;
  setup.tempDir = argv[2];
  setup.reporterPath = argv[3];
  if (argc > 4) {
    setup.logDir = argv[4];
    tarvox::SetLogLevel(tarvox::kLogInfo);
  }
  if (!tarvox::InstallCrashDumpFilter(setup)) return 3;
  if (std::strcmp(argv[1], "null") == 0) {
    tarvox::test::CrashByNullWrite();
  } else if (std::strcmp(argv[1], "abort") == 0) {
    tarvox::test::CrashByAbort();
  } else if (std::strcmp(argv[1], "thread") == 0) {
    std::thread worker([] { tarvox::test::CrashByNullWrite(); });
    worker.join();
  }
  return 0;
}

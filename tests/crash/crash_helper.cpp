// Crashes on purpose, with the crash handler installed:
//   crash_helper null|abort|overflow|thread|thread_overflow TEMPDIR REPORTER [LOGDIR]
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
  volatile int* volatile target = nullptr;
  *target = 1;
}

// Folded into its caller in every build type, as release builds fold small
// functions: the named stack must still show it.
[[gnu::always_inline]] inline void CrashByAbort() {
  std::printf("tid %ld\n", static_cast<long>(::syscall(SYS_gettid)));
  std::fflush(stdout);
  ::raise(SIGABRT);
}

// Recurses until the stack runs out; the handler then runs on its own stack.
[[gnu::noinline]] long CrashByStackOverflow(long depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return frame[0];
  return CrashByStackOverflow(depth - 1) + frame[0];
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
  } else if (std::strcmp(argv[1], "overflow") == 0) {
    std::printf("tid %ld\n", static_cast<long>(::syscall(SYS_gettid)));
    std::fflush(stdout);
    return static_cast<int>(tarvox::test::CrashByStackOverflow(argc * 1000000000L));
  } else if (std::strcmp(argv[1], "thread_overflow") == 0) {
    std::thread worker([argc] {
      std::printf("tid %ld\n", static_cast<long>(::syscall(SYS_gettid)));
      std::fflush(stdout);
      tarvox::test::CrashByStackOverflow(argc * 1000000000L);
    });
    worker.join();
  } else if (std::strcmp(argv[1], "thread") == 0) {
    std::thread worker([] { tarvox::test::CrashByNullWrite(); });
    worker.join();
  }
  return 0;
}

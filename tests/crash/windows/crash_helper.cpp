// Crashes on purpose, with the crash filter installed:
//   crash_helper.exe null|thread|overflow|abort TEMPDIR REPORTER [LOGDIR]
// Prints the crashing thread's id first.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "crash/crashdump.h"

namespace tarvox::test {

void SayThread() {
  std::printf("tid %lu\n", GetCurrentThreadId());
  std::fflush(stdout);
}

[[gnu::noinline]] void CrashByNullWrite() {
  SayThread();
  volatile int* volatile target = nullptr;
  *target = 1;
}

// Recurses until the stack runs out; the dump is written from another
// thread, with a stack of its own.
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
  } else if (std::strcmp(argv[1], "thread") == 0) {
    std::thread worker([] { tarvox::test::CrashByNullWrite(); });
    worker.join();
  } else if (std::strcmp(argv[1], "overflow") == 0) {
    tarvox::test::SayThread();
    return static_cast<int>(tarvox::test::CrashByStackOverflow(argc * 1000000000L));
  } else if (std::strcmp(argv[1], "abort") == 0) {
    tarvox::test::SayThread();
    std::abort();
  }
  return 0;
}

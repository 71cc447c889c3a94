#pragma once

#include <string>

namespace tarvox {

// The last-chance handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT.
// On a crash it writes a compact text dump of the crashing thread (signal,
// fault address, registers, the unwound stack, loaded modules with their
// build ids, the memory map; never heap or stack contents) to
//   <tempDir><appName>//<version>-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp
// in a folder of mode 0700 that must belong to us, as a new file of mode
// 0600, then starts the crash reporter with the dump's path and the
// application name as two arguments, and ends the process with the signal's
// default action. Everything the handler needs is prepared here, so that the
// handler itself makes only async-signal-safe calls.
struct CrashDumpSetup {
  std::string tempDir;  // ends with '/'
  std::string appName = "TarvoxAssist";
  std::string version = "1.1.4.6";
  std::string reporterPath;  // absolute; empty starts no reporter
  std::string logDir;        // folder of the daily logs; empty writes no log line
};

// TMPDIR (else /tmp), the reporter beside the program.
CrashDumpSetup DefaultCrashDumpSetup();

// Prepares the paths, gives the calling thread an alternate signal stack and
// installs the handler. False when a path is too long or not absolute.
bool InstallCrashDumpFilter(const CrashDumpSetup& setup);
// With the default setup; fits the application's installer hook.
void InstallDefaultCrashDumpFilter();

// The log folder is known only once the configuration is read; set before
// any worker thread starts.
void SetCrashLogDirectory(const std::string& dir);

// An alternate signal stack for the calling thread, so that a stack overflow
// still reaches the handler; released when the thread ends. A stack the
// thread already has (a sanitizer's) is kept. Programs that link
// tarvox_crash_threads get it on every thread they start.
bool ArmCrashStackForThisThread();

// "Build: <date> <time>" of this build.
const char* CrashBuildStamp();

}  // namespace tarvox

#pragma once

#include <string>

namespace tarvox {

// The last-chance crash handler. On a crash it writes a dump of the
// crashing thread to
//   <tempDir><appName>//<version>-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp
// in a folder that nobody else may enter and that must belong to us, as a
// new file of our own, logs "dump file:<path>", then starts the crash
// reporter with the dump's path and the application name as two arguments,
// and ends the process.
//
// Linux: a signal handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT
// writes a compact text dump (signal, fault address, registers, the unwound
// stack, loaded modules with their build ids, the memory map; never heap or
// stack contents) into a folder of mode 0700 as a file of mode 0600, and
// ends the process with the signal's default action. Everything it needs is
// prepared here, so that the handler makes only async-signal-safe calls.
//
// Windows: the process's unhandled-exception filter hands the crash to a
// thread started here, which writes a minidump (the exception, threads,
// their stacks' frames and the modules; stack memory filtered down to what
// a stack trace needs, no heap) into a folder whose access list admits the
// user only, held open so that it cannot be swapped; the process then ends
// with the exception's code and without the system's error dialog.
struct CrashDumpSetup {
  std::string tempDir;  // ends with the system's separator
  std::string appName = "TarvoxAssist";
  std::string version = "1.1.4.6";
  std::string reporterPath;  // absolute; empty starts no reporter
  std::string logDir;        // folder of the daily logs; empty writes no log line
};

// The user's temporary folder (TMPDIR, else /tmp; on Windows the system's),
// the reporter beside the program.
CrashDumpSetup DefaultCrashDumpSetup();

// Prepares the paths (and on Windows the dump folder), gives the calling
// thread an alternate signal stack (Linux) and installs the handler. False
// when a path is too long or not absolute.
bool InstallCrashDumpFilter(const CrashDumpSetup& setup);
// With the default setup; fits the application's installer hook.
void InstallDefaultCrashDumpFilter();

// The log folder is known only once the configuration is read; set before
// any worker thread starts.
void SetCrashLogDirectory(const std::string& dir);

// An alternate signal stack for the calling thread, so that a stack overflow
// still reaches the handler; released when the thread ends. A stack the
// thread already has (a sanitizer's) is kept. Programs that link
// tarvox_crash_threads get it on every thread they start. On Windows the
// dump is written on a thread of its own, so this has nothing to do.
bool ArmCrashStackForThisThread();

// "Build: <date> <time>" of this build.
const char* CrashBuildStamp();

}  // namespace tarvox

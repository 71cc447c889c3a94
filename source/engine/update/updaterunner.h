#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvox {

// The last step of an update on Windows, run by tarvox-update.exe from the
// private folder of the verified package: it waits until the client that
// started it has ended (so no file of the program folder is in use), checks
// the package's publisher once more, installs it with the system's
// installer (msiexec /i … /qn) and, when that succeeded, starts the new
// client.
struct RunnerRequest {
  uint32_t waitProcess = 0;  // the client's process id; 0: none to wait for
  std::string package;       // the verified .msi
  std::vector<std::string> signers;
  std::string start;  // the client to start afterwards; empty: none
};

enum RunnerResult : int {
  kRunnerInstalled = 0,
  kRunnerUsage = 2,
  kRunnerClientStillRunning = 3,
  kRunnerRefused = 4,
  kRunnerInstallFailed = 5,
  kRunnerStartFailed = 6,
};

// Reads the runner's arguments (without the program name): --wait-process
// PID, --package PATH, --signer FINGERPRINT (repeated), --start PATH. False
// for anything else.
bool ParseRunnerArguments(const std::vector<std::string>& args, RunnerRequest& out);

// Does the whole step; says what it does on `log` lines (may be empty).
int RunUpdateRunner(const RunnerRequest& request, std::string* log);

}  // namespace tarvox

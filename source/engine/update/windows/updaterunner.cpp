/*
 * Runs the last step of an update: waits for the client process named in the request to end,
 * checks that the package is signed by one of the request's signers, installs it quietly with
 * msiexec, and can then start a program. The steps run in that order, and the first one that fails
 * ends the run with its own result code. Each outcome adds one line to the log through Say, which
 * ignores a null log.
 */
#include "engine/update/updaterunner.h"

#include <windows.h>

#include <algorithm>

#include "core/windows/widetext.h"
#include "engine/update/packagetrust.h"
#include "platform/windows/winspawn.h"

namespace tarvox {

namespace {

// Two minutes; if the client is still running after that, nothing is installed.
constexpr DWORD kClientEndWaitMs = 120000;

void Say(std::string* log, const std::string& line) {
  if (log != nullptr) *log += line + "\n";
}

std::string WithBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Builds the full path from the system directory instead of using the bare program name. An empty
// result, from a failed call or a path that fills the buffer, makes the caller return
// kRunnerInstallFailed.
std::string SystemProgram(const wchar_t* name) {
  wchar_t dir[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return Narrow(dir) + "\\" + Narrow(name);
}

}  // namespace

int RunUpdateRunner(const RunnerRequest& request, std::string* log) {
  if (request.waitProcess != 0) {
    // A process that is gone already cannot be opened: nothing to wait for.
    const HANDLE client = OpenProcess(SYNCHRONIZE, FALSE, request.waitProcess);
    if (client != nullptr) {
      const DWORD waited = WaitForSingleObject(client, kClientEndWaitMs);
      CloseHandle(client);
      if (waited != WAIT_OBJECT_0) {
        Say(log, "the client " + std::to_string(request.waitProcess) +
                     " is still running; nothing installed");
        return kRunnerClientStillRunning;
      }
    }
  }
  // The same converted text is both checked for a signature and handed to msiexec, so the file
  // that is verified is the file that is installed.
  const std::string package = WithBackslashes(request.package);
  std::string why;
  if (!PackageSignedByPublisher(package, request.signers, &why)) {
    Say(log, "\"" + package + "\" refused: " + why);
    return kRunnerRefused;
  }
  const std::string msiexec = SystemProgram(L"msiexec.exe");
  if (msiexec.empty()) return kRunnerInstallFailed;
  RunLimits limits;
  limits.timeout = std::chrono::minutes(30);
  // /qn shows no user interface and /norestart stops msiexec from restarting Windows; the run is
  // limited to 30 minutes.
  const ProgramRun run = RunAndWait({msiexec, "/i", package, "/qn", "/norestart"}, limits);
  // 3010: installed; Windows wants a restart to finish.
  if (!run.started || !run.finished || (run.exitCode != 0 && run.exitCode != 3010)) {
    Say(log, "msiexec failed: " + (run.started ? "exit code " + std::to_string(run.exitCode)
                                               : run.why));
    return kRunnerInstallFailed;
  }
  Say(log, "\"" + package + "\" installed");
  // With no program to start, a successful install is the end of the run.
  if (request.start.empty()) return kRunnerInstalled;
  if (!StartDetached({WithBackslashes(request.start)})) {
    Say(log, "\"" + request.start + "\" could not be started");
    return kRunnerStartFailed;
  }
  Say(log, "\"" + request.start + "\" started");
  return kRunnerInstalled;
}

}  // namespace tarvox

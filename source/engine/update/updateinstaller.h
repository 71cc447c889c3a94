#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/pathmacros.h"

namespace tarvox {

// Reports of the installer to the update window.
enum UpdateMessage : uint32_t {
  MSG_UPDATE_TOTAL = 1001,          // (file count, byte count) of everything
  MSG_UPDATE_FILES_DONE = 1002,     // (files done, bytes done)
  MSG_UPDATE_FILE_PROGRESS = 1003,  // (file size, bytes of this file so far)
  MSG_UPDATE_DOWNLOADING = 1004,    // file name
  MSG_UPDATE_DOWNLOAD_FAIL = 1005,  // file name
  MSG_UPDATE_VERIFY_FAIL = 1006,    // file name
  MSG_UPDATE_INSTALL_FAIL = 1007,   // file name
  MSG_UPDATE_END = 1008,            // first: 1 success, 0 otherwise
};

struct UpdateReport {
  uint32_t code = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  std::string name;
};

// The words of a command setting ("pkexec apt-get install --yes"), split at blanks.
std::vector<std::string> SplitProgramWords(const std::string& command);

// Starts a program with an argument list (no shell); true when it started.
using ProgramLauncher = std::function<bool(const std::vector<std::string>& argv)>;

struct InstallerSettings {
  std::string configPath;      // UpdateConfig.ini
  std::string programDir;      // with '/': Update/ and Backup/ live here
  std::string executableName;  // the running program's file name
  // The AppImage this client runs from ($APPIMAGE); a new AppImage replaces
  // it. Empty: a new AppImage is started from Update/.
  std::string appImagePath;
  // Ed25519 key (Base64) that must sign every file; empty: nothing verifies.
  std::string publicKey;
  std::vector<std::string> kinds;             // accepted package extensions
  std::vector<std::string> packageInstaller;  // argv a .deb's path is appended to
  SpecialFolders folders;
  int languageId = 0;  // the system's language id for the LANGUAGE section
  std::string caFile;
  ProgramLauncher launch;
  // Start a new AppImage once it replaced the running one. A background
  // install leaves that to the next start: a second instance started beside
  // the running one would only hand over to it and end.
  bool startReplacedAppImage = true;
  // Download pacing (tests shorten it).
  std::chrono::milliseconds reportEvery{250};
  std::chrono::milliseconds pauseAfterReport{100};
  std::chrono::milliseconds throttleWindow{50};
};

// The installer: downloads every file UpdateConfig.ini lists into Update/,
// verifies size, MD5 and signature of each, installs files that have a
// destination (keeping a backup), and hands the package to the system: a new
// AppImage replaces the running one and is started, a .deb goes to the
// package installer. With a reporter it tells the update window each step;
// without one (background install) it runs silently.
//
// Threads: Start runs the work on a thread of its own, which calls the
// reporter; Stop may come from any thread and ends the work at the next file
// step or download block. Each installer has its own stop flag, which is also
// its download's cancel token: a cancelled update never stops a later one.
// The destructor stops and joins.
class CUpdateThread {
 public:
  using Reporter = std::function<void(const UpdateReport&)>;
  CUpdateThread(InstallerSettings settings, Reporter reporter);
  ~CUpdateThread();
  CUpdateThread(const CUpdateThread&) = delete;
  CUpdateThread& operator=(const CUpdateThread&) = delete;

  void Start();
  void Stop();
  // Waits for the end of the work; false when it is still running after `limit`.
  bool WaitFor(std::chrono::milliseconds limit);
  bool Running() const { return m_running.load(); }
  // The whole update on the calling thread; true on success. Sends
  // MSG_UPDATE_END at its end.
  bool Run();
  // The version UpdateConfig.ini names (for the once-per-run rule).
  std::string Version() const;

 private:
  bool DoUpdate();
  bool DownloadFile(const std::string& section);
  bool VerifyFile(const std::string& section);
  bool UpdateFile(const std::string& section);
  bool HandOverPackage(const std::string& name, const std::vector<std::string>& verified);
  void Send(uint32_t code, uint32_t first = 0, uint32_t second = 0, const std::string& name = {});
  bool Stopped() const { return m_stop.load(); }
  std::string UpdateDir() const { return m_settings.programDir + "Update/"; }

  const InstallerSettings m_settings;
  const Reporter m_reporter;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_running{false};
  std::mutex m_doneMutex;
  std::condition_variable m_doneCv;
  std::thread m_thread;
  // Progress of the download phase, for the file progress reports.
  uint32_t m_bytesDone = 0;
};

}  // namespace tarvox

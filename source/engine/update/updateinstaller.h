#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/pathmacros.h"
#include "engine/update/packagesignature.h"
#include "engine/update/versioncheck.h"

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
  // it. Empty: a new AppImage is started from its verified copy.
  std::string appImagePath;
  // The site's P-256 key (Base64) that must sign every file's manifest;
  // empty: nothing verifies, nothing is installed.
  std::string publicKey;
  std::vector<std::string> kinds;             // accepted package extensions
  // The privileged installer (an absolute path and its first arguments) a
  // .deb's path is appended to.
  std::vector<std::string> packageInstaller;
  // Windows installer packages (.msi): the SHA-256 fingerprints of the
  // publisher's code-signing certificates (lower-case hex) one of which
  // must have signed the package; empty: no such package is installed.
  std::vector<std::string> packageSigners;
  // The runner (tarvox-update.exe, by its absolute path) that waits for
  // this client to end, installs the package and starts `restartProgram`.
  std::string updateRunner;
  std::string restartProgram;
  uint64_t maxBytes = uint64_t{256} << 20;  // the largest file downloaded
  // Private file that remembers the highest version ever installed, so an
  // older signed package is never installed again. Empty: programDir +
  // "UpdateHistory.ini".
  std::string historyPath;
  SpecialFolders folders;
  int languageId = 0;  // the locale's language id for the LANGUAGE section
  std::string caFile;
  ProgramLauncher launch;
  // False: download and verify only, and keep the verified files for the
  // user's decision (a background check never installs by itself).
  bool handOver = true;
  // Start a new AppImage once it replaced the running one.
  bool startReplacedAppImage = true;
  // Called after the download phase, before the files are verified and
  // copied (tests change files there).
  std::function<void()> afterDownload;
  // Download pacing (tests shorten it).
  std::chrono::milliseconds reportEvery{250};
  std::chrono::milliseconds pauseAfterReport{100};
  std::chrono::milliseconds throttleWindow{50};
};

// What an installer takes from the site's settings (deploy.ini): the key,
// the package kinds, the package installer, the publisher certificates, the
// size cap and the CA file; and the runner (tarvox-update.exe in
// `programFolder`, which ends in '/') with the program it starts again after
// an installer package (`programPath`). The front ends add their folders,
// language, launcher and reporter.
void ApplySiteUpdateSettings(const DeploySettings& deploy, const std::string& programFolder,
                             const std::string& programPath, InstallerSettings& s);

// The signed manifest beside the package a check described, fetched and
// verified; it must name the same file and version. nullopt with the reason.
std::optional<UpdateManifest> FetchVerifiedManifest(const UpdateDescription& d,
                                                    const std::string& publicKey,
                                                    const std::string& caFile, std::string* why);

// The highest version the history file remembers; empty when none.
std::string HighestInstalledVersion(const std::string& historyPath);
// A program folder others can write to (a portable install on a shared
// folder) could have its files changed under us: no update is taken there.
bool FolderTrustedForUpdates(const std::string& dir, std::string* why);

// The installer: fetches and verifies the signed manifest of every file
// UpdateConfig.ini lists, downloads each file into the private folder
// Update/ (never more bytes than its manifest names), then opens each file
// once and, from that descriptor, hashes it while copying it into a fresh
// private folder; only those verified copies are installed or handed to the
// system: a new AppImage replaces the running one and is started, a .deb
// goes to the privileged package installer. A failure leaves Update/ empty
// and says why in the log. With a reporter it tells the update window each
// step; without one (background) it runs silently.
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
  struct Item {
    std::string section;
    std::string name;
    std::string url;
    std::string md5;
    UpdateManifest manifest;
    std::string verifiedCopy;  // in the private copy folder, once verified
  };
  bool DoUpdate();
  bool CheckManifest(Item& item, const std::string& version, const std::string& runName);
  bool DownloadFile(const Item& item);
  bool FileMatches(const Item& item);
  bool VerifyAndCopy(Item& item);
  bool UpdateFile(const Item& item);
  bool HandOverPackage(const Item& item);
  bool HandOverInstallerPackage(const Item& item);
  void CleanUpdateFolder();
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
  std::string m_copyDir;  // the private folder of the verified copies
};

}  // namespace tarvox

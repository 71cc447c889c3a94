/*
 * Downloads, verifies and installs the files an update configuration INI lists, either on a worker
 * thread or on the caller's thread. DoUpdate runs fixed phases over one list of Items. First, each
 * file's signed manifest is fetched and checked against the announced name, size and version
 * before that file is downloaded. Then every file is reopened once, hashed and copied into a fresh
 * private folder, and only those copies are installed to their DestPath or handed to a launcher as
 * an AppImage, .deb or .msi package. Progress and failures go to the reporter as UpdateReport
 * messages; a failure empties Update/, and a success raises the highest version kept in the
 * history file.
 */
#include "engine/update/updateinstaller.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/encoding.h"
#include "core/inistore.h"
#include "core/log.h"
#include "core/md5.h"
#include "core/privatefile.h"
#include "engine/update/packagesignature.h"
#include "engine/update/packagetrust.h"
#include "engine/update/updatesystem.h"
#include "engine/update/versioncheck.h"
#include "net/download.h"

namespace tarvox {

namespace {

// Length limit passed to every INI string read here.
constexpr size_t kValueMax = 511;

namespace fs = std::filesystem;

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::u8path(path), ec);
}

// Empty for anything that is not a regular file, or whose size cannot be read; errors are absorbed
// through the error_code overloads.
std::optional<uint64_t> RegularFileSize(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::u8path(path);
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  const uintmax_t size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(size);
}

// Case-insensitive equality byte by byte through tolower; strings of different length never match,
// so "Tarvox" equals "tarvox" but not "tarvox ".
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips spaces and tabs at both ends only; other whitespace such as a newline stays. Trailing
// blanks go first so the leading ones need a single substr.
std::string Trim(std::string s) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// A name from UpdateConfig.ini that stays inside its folder.
bool IsPlainName(const std::string& name) {
  // Refuses an empty name, any name PackageFileName would change and any name containing '/', so a
  // name joined to a folder stays a child of that folder.
  return !name.empty() && name == PackageFileName(name) && name.find('/') == std::string::npos;
}

// Copies a file byte for byte to `to` (created or truncated) with `mode`
// (on Windows only its owner-write bit counts: read-only or not).
bool CopyFileTo(const std::string& from, const std::string& to, unsigned mode) {
  std::ifstream in(fs::u8path(from), std::ios::binary);
  if (!in) return false;
  std::ofstream out(fs::u8path(to), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << in.rdbuf();
  out.flush();
  if (!out || in.bad()) return false;
  out.close();
  std::error_code ec;
  // The mode is applied after closing and replaces all permission bits; if that fails the copy
  // counts as failed although its bytes are written.
  fs::permissions(fs::u8path(to), static_cast<fs::perms>(mode), fs::perm_options::replace, ec);
  return !ec;
}

// Folder part with its trailing slash: "a/b/c" gives "a/b/", a bare "c" gives "./".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Part after the last '/': "a/b/c" gives "c"; without a slash the whole path.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Puts `source` in place of `target`: a copy under a temporary name beside
// the target, then a rename, so the target is always whole. The old target
// is copied to `backup` first when a backup folder exists.
bool ReplaceFile(const std::string& source, const std::string& target, const std::string& backup,
                 unsigned mode) {
  // The backup copy is made only when the target is an existing regular file, and its result is
  // not checked, so a failed backup does not stop the replacement.
  if (!backup.empty() && RegularFileSize(target)) CopyFileTo(target, backup, 0644);
  // Hidden temporary beside the target, in the same folder so the rename stays on one file system:
  // "/opt/t/prog" gives "/opt/t/.prog.new-tmp".
  const std::string temp = FolderOf(target) + "." + BaseName(target) + ".new-tmp";
  std::error_code ec;
  // A partial temporary is removed on failure and the target is left untouched.
  if (!CopyFileTo(source, temp, mode)) {
    fs::remove(fs::u8path(temp), ec);
    return false;
  }
  // Replaces an existing target on both systems.
  fs::rename(fs::u8path(temp), fs::u8path(target), ec);
  if (ec) {
    fs::remove(fs::u8path(temp), ec);
    return false;
  }
  return true;
}

// An absolute folder with no ".." among its parts.
bool IsAbsoluteFolderWithoutClimb(const std::string& folder) {
  // Checked part by part, so "/opt/../etc" is refused while "/opt/..x" is kept; every relative
  // folder is refused.
  const fs::path p = fs::u8path(folder);
  if (!p.is_absolute()) return false;
  for (const fs::path& part : p)
    if (part == "..") return false;
  return true;
}

// Removes a file, or a folder with what is in it; links are removed, never
// followed.
void RemoveTree(const std::string& path) {
  // An empty path removes nothing; removal errors are ignored.
  if (path.empty()) return;
  std::error_code ec;
  fs::remove_all(fs::u8path(path), ec);
}

}  // namespace

// Splits at spaces and tabs with no quoting, so runs of blanks give no empty words: "pkexec
// apt-get install" gives three words, an empty command none.
std::vector<std::string> SplitProgramWords(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  // The appended blank flushes the last word without a separate step after the loop.
  for (const char c : command + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

CUpdateThread::CUpdateThread(InstallerSettings settings, Reporter reporter)
    : m_settings(std::move(settings)), m_reporter(std::move(reporter)) {}

// Stop only raises the flag; the join then waits for the worker to reach its next check.
CUpdateThread::~CUpdateThread() {
  Stop();
  if (m_thread.joinable()) m_thread.join();
}

void CUpdateThread::Start() {
  // A second Start while a thread object exists does nothing.
  if (m_thread.joinable()) return;
  // Set before the thread starts so Running and WaitFor see the work as running at once, before
  // Run itself sets it.
  m_running.store(true);
  m_thread = std::thread([this] { Run(); });
}

void CUpdateThread::Stop() { m_stop.store(true); }

bool CUpdateThread::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_doneMutex);
  // The predicate guards against spurious wakeups and returns true at once when no work is
  // running.
  return m_doneCv.wait_for(lock, limit, [this] { return !m_running.load(); });
}

std::string CUpdateThread::Version() const {
  // Read from the INI file on each call, not from DoUpdate's snapshot.
  return IniFile(m_settings.configPath).GetString("UPDATE", "Version", "", kValueMax);
}

void CUpdateThread::Send(uint32_t code, uint32_t first, uint32_t second, const std::string& name) {
  // Without a reporter every report is dropped, which is how a background update stays silent.
  if (m_reporter) m_reporter(UpdateReport{code, first, second, name});
}

bool CUpdateThread::Run() {
  // Set again here because Run can also be called directly without Start.
  m_running.store(true);
  const std::string version = Version();
  bool ok = false;
  // When the guard refuses, DoUpdate is skipped and the end report still carries 0.
  if (!UpdateGuard::TryBeginInstall(version)) {
    WriteLog(0, kLogWarn, "CUpdateThread::DoUpdate : an update runs or %s is installed already.",
             version.c_str());
  } else {
    ok = DoUpdate();
    // A verify-only success (handOver false) is passed to the guard as false.
    UpdateGuard::EndInstall(version, ok && m_settings.handOver);
  }
  Send(MSG_UPDATE_END, ok ? 1 : 0);
  {
    // m_running is cleared under the mutex WaitFor waits on, so a waiter cannot test the flag and
    // then miss this notification.
    std::scoped_lock lock(m_doneMutex);
    m_running.store(false);
  }
  m_doneCv.notify_all();
  return ok;
}

void CUpdateThread::CleanUpdateFolder() {
  // Nothing that failed stays: no half file, no file that failed its check,
  // no copy.
  std::error_code ec;
  // Names are gathered first and removed afterwards, so removal does not disturb the directory
  // iteration; an iteration error just ends the listing.
  std::vector<std::string> names;
  for (fs::directory_iterator it(fs::u8path(UpdateDir()), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  for (const std::string& n : names) RemoveTree(UpdateDir() + n);
  // Cleared so the next verification makes a fresh copy folder.
  m_copyDir.clear();
}

bool CUpdateThread::DoUpdate() {
  // Preconditions checked in order before any network access: config present, not stopped, a
  // usable site key, trusted program and AppImage folders, then a private Update/ folder.
  if (m_settings.configPath.empty() || !RegularFileSize(m_settings.configPath)) return false;
  if (Stopped()) return false;
  std::string why;
  if (!IsUsablePublicKey(m_settings.publicKey)) {
    WriteLog(0, kLogWarn, "CUpdateThread::DoUpdate : no site key; nothing is installed.");
    return false;
  }
  // The AppImage's own folder is checked too, as a new AppImage is written there.
  for (const std::string& dir :
       {m_settings.programDir, m_settings.appImagePath.empty() ? std::string()
                                                              : FolderOf(m_settings.appImagePath)}) {
    if (!dir.empty() && !FolderTrustedForUpdates(dir, &why)) {
      WriteLog(0, kLogWarn, "CUpdateThread::DoUpdate : %s is not trusted for updates: %s.",
               dir.c_str(), why.c_str());
      return false;
    }
  }
  if (!EnsurePrivateFolder(UpdateDir(), &why)) {
    WriteLog(0, kLogWarn, "CUpdateThread::DoUpdate : %s cannot be used: %s.", UpdateDir().c_str(),
             why.c_str());
    return false;
  }
  // One snapshot fixes the item list for the whole run; later per-item reads of Size and DestPath
  // open the file again.
  const IniView ini = IniFile(m_settings.configPath).Snapshot();

  std::vector<Item> items;
  // Common files come first, then the language's; each list is capped at 1000 entries whatever
  // FileCount says.
  const int commonCount = ini.GetInt("COMMON", "FileCount", 0);
  for (int i = 1; i <= commonCount && i <= 1000; ++i)
    items.push_back(Item{.section = "CommonFile" + std::to_string(i), .name = {}, .url = {},
                         .md5 = {}, .manifest = {}, .verifiedCopy = {}});
  // The language section is found by the locale id, else by Default: with languageId 1033 and
  // "1033=EN" under [LANGUAGE], the sections read are ENFile1, ENFile2 and so on.
  std::string language =
      ini.GetString("LANGUAGE", std::to_string(m_settings.languageId), "", kValueMax);
  if (language.empty()) language = ini.GetString("LANGUAGE", "Default", "", kValueMax);
  if (!language.empty()) {
    const int n = ini.GetInt(language, "FileCount", 0);
    for (int i = 1; i <= n && i <= 1000; ++i)
      items.push_back(Item{.section = language + "File" + std::to_string(i), .name = {}, .url = {},
                           .md5 = {}, .manifest = {}, .verifiedCopy = {}});
  }
  uint64_t totalBytes = 0;
  for (Item& it : items) {
    it.name = ini.GetString(it.section, "Name", "", kValueMax);
    it.url = ini.GetString(it.section, "URL", "", kValueMax);
    it.md5 = ini.GetString(it.section, "Hash", "", kValueMax);
    // Announced sizes, clamped at 0, only feed the total report; the signed size decides later.
    totalBytes += static_cast<uint32_t>(std::max(0, ini.GetInt(it.section, "Size", 0)));
  }
  const auto count = static_cast<uint32_t>(items.size());
  Send(MSG_UPDATE_TOTAL, count, static_cast<uint32_t>(totalBytes));
  WriteLog(0, kLogInfo, "Total files to download is %u. Total file size is %u.", count,
           static_cast<unsigned>(totalBytes));

  // The announced version every signed manifest must name, and the file name to hand over after
  // installing.
  const std::string version = ini.GetString("UPDATE", "Version", "", kValueMax);
  const std::string run = ini.GetString("UPDATE", "RunAfterDownload", "", kValueMax);
  bool ok = true;
  uint32_t filesDone = 0;
  m_bytesDone = 0;
  // Phase one: per file, manifest check then download; the first failure stops the loop and
  // reports that file's name.
  for (Item& it : items) {
    if (Stopped() || !CheckManifest(it, version, run) || !DownloadFile(it)) {
      Send(MSG_UPDATE_DOWNLOAD_FAIL, 0, 0, it.name);
      ok = false;
      break;
    }
    ++filesDone;
    // Signed size, equal to the announced one once CheckManifest passed.
    m_bytesDone += static_cast<uint32_t>(it.manifest.size);
    Send(MSG_UPDATE_FILES_DONE, filesDone, m_bytesDone);
    WriteLog(0, kLogInfo, "CUpdateThread::DoUpdate : Finished files %u (%u bytes).", filesDone,
             m_bytesDone);
  }
  // Hook between download and verification, run only when every download succeeded.
  if (ok && m_settings.afterDownload) m_settings.afterDownload();
  // Phase two: every file is verified and copied before any is installed, so one bad file leaves
  // all targets as they were.
  for (Item& it : items) {
    if (!ok) break;
    if (Stopped() || !VerifyAndCopy(it)) {
      Send(MSG_UPDATE_VERIFY_FAIL, 0, 0, it.name);
      ok = false;
    }
  }
  // Update/ is not cleaned on this path, so a later run's FileMatches can reuse these downloads
  // without fetching them again.
  if (ok && !m_settings.handOver) {
    // Verified and kept for the user's decision; the copies are made again
    // from the kept files when the user agrees.
    RemoveTree(m_copyDir);
    m_copyDir.clear();
    return true;
  }
  // Phase three: installs each file with a DestPath; a failure stops the remaining installs but
  // does not undo earlier ones.
  for (Item& it : items) {
    if (!ok) break;
    if (Stopped() || !UpdateFile(it)) {
      Send(MSG_UPDATE_INSTALL_FAIL, 0, 0, it.name);
      ok = false;
    }
  }
  if (ok && !run.empty()) {
    // The item to hand over must be one of the verified files, matched by exact name.
    const auto runItem =
        std::find_if(items.begin(), items.end(), [&](const Item& it) { return it.name == run; });
    WriteLog(0, kLogInfo, "Run \"%s\" after downloading and verifying.", run.c_str());
    if (Stopped() || runItem == items.end() || !HandOverPackage(*runItem)) {
      if (runItem == items.end())
        WriteLog(0, kLogWarn, "CUpdateThread::DoUpdate : \"%s\" is not one of the verified files.",
                 run.c_str());
      Send(MSG_UPDATE_INSTALL_FAIL, 0, 0, run);
      ok = false;
    }
  }
  // A failure in any phase ends here, removing downloads and copies alike.
  if (!ok) {
    CleanUpdateFolder();
    return false;
  }
  // Remembered, so that this version or an older one is never taken again.
  const std::string history = m_settings.historyPath.empty()
                                  ? m_settings.programDir + "UpdateHistory.ini"
                                  : m_settings.historyPath;
  const std::string highest = HighestInstalledVersion(history);
  // The history only rises: an equal or older version leaves it unchanged, and a write failure is
  // logged without failing the update.
  if (highest.empty() || CompareVersions(version, highest) == VersionOrder::Newer) {
    FileProblem problem = FileProblem::None;
    if (!ReplacePrivateFile(history, "[Update]\nHighestInstalled=" + version + "\n",
                            kPrivateFileMode, &problem, true))
      WriteLog(0, kLogWarn, "CUpdateThread::DoUpdate : %s cannot be written (%s).",
               history.c_str(), DescribeFileProblem(problem));
  }
  return true;
}

bool CUpdateThread::CheckManifest(Item& it, const std::string& version,
                                  const std::string& runName) {
  static constexpr char kWho[] = "CUpdateThread::CheckManifest";
  const IniFile ini(m_settings.configPath);
  // Size is read from the INI file again as a signed 64-bit value, not from the snapshot.
  const int64_t size = ini.GetInt(it.section, "Size", 0);
  auto refuse = [&](const std::string& why) {
    WriteLog(0, kLogWarn, "%s : \"%s\" refused: %s.", kWho, it.name.c_str(), why.c_str());
    return false;
  };
  // Checks that need no network come first, so a bad name, address or size is refused before
  // anything is fetched.
  if (!IsPlainName(it.name)) return refuse("not a plain file name");
  if (!IsUsableUpdateUrl(it.url)) return refuse("not an http(s) address");
  // Refused before anything is downloaded.
  if (size <= 0) return refuse("its size is missing or 0");
  if (static_cast<uint64_t>(size) > m_settings.maxBytes)
    return refuse("its size " + std::to_string(size) + " is over the limit of " +
                  std::to_string(m_settings.maxBytes) + " bytes");
  DownloadOptions o;
  o.cancel = &m_stop;
  o.caFile = m_settings.caFile;
  o.maxBytes = kManifestMax;
  o.throttleWindow = std::chrono::milliseconds(0);
  o.pauseAfterReport = std::chrono::milliseconds(0);
  std::string text;
  // The manifest sits at the file's URL plus ".manifest", fetched with the manifest cap, no pacing
  // and this installer's stop flag.
  const int rc = InternetGetBytes(it.url + ".manifest", text, o);
  if (rc != kDownloadDone || Stopped())
    return refuse("its manifest could not be fetched (errorcode " + std::to_string(rc) + ")");
  std::string why;
  const std::optional<UpdateManifest> m = VerifyUpdateManifest(text, m_settings.publicKey, &why);
  if (!m) return refuse(why);
  // The signed name, size and version must each equal what the INI announced, so an announcement
  // cannot point a good signature at another file.
  if (m->name != it.name)
    return refuse("the signed manifest names \"" + m->name + "\", not this file");
  if (m->size != static_cast<uint64_t>(size))
    return refuse("the signed size " + std::to_string(m->size) + " differs from the announced " +
                  std::to_string(size));
  if (m->size > m_settings.maxBytes) return refuse("the signed size is over the limit");
  if (m->version != version)
    return refuse("the signed version " + m->version + " is not the announced " + version);
  // Must be newer than both the running client and the highest version installed before; an equal
  // version is refused too.
  if (CompareWithClientVersion(m->version) != VersionOrder::Newer)
    return refuse("version " + m->version + " is not newer than the running " + kClientVersion);
  const std::string history = m_settings.historyPath.empty()
                                  ? m_settings.programDir + "UpdateHistory.ini"
                                  : m_settings.historyPath;
  const std::string highest = HighestInstalledVersion(history);
  if (!highest.empty() && CompareVersions(m->version, highest) != VersionOrder::Newer)
    return refuse("version " + m->version + " is not newer than " + highest +
                  ", installed before");
  // The kind is checked only for the file to be handed over; other files go to their DestPath
  // whatever their kind.
  if (it.name == runName &&
      std::find(m_settings.kinds.begin(), m_settings.kinds.end(), m->kind) ==
          m_settings.kinds.end())
    return refuse("this build does not install packages of the kind " + m->kind);
  // Stored only after every check passed; later phases rely on it for size and hash.
  it.manifest = *m;
  return true;
}

bool CUpdateThread::FileMatches(const Item& it) {
  FileProblem problem = FileProblem::None;
  // Lets a complete earlier download be reused; the size is compared first so a wrong-length file
  // is not hashed.
  const UniqueFd fd = OpenPrivateFile(UpdateDir() + it.name, O_RDONLY, &problem);
  if (!fd || updatesys::OpenFileSize(fd.get()) != it.manifest.size) return false;
  Sha256Stream sha;
  char buf[65536];
  int64_t n;
  while ((n = updatesys::ReadSome(fd.get(), buf, sizeof buf)) > 0)
    sha.Update(buf, static_cast<size_t>(n));
  // The hash counts only when reading ended at end of file (n == 0), not after a failed read.
  return n == 0 && sha.FinishHex() == it.manifest.sha256;
}

bool CUpdateThread::DownloadFile(const Item& it) {
  WriteLog(0, kLogInfo, "CUpdateThread::DownloadFile : sFileSection = %s.", it.section.c_str());
  // A file already matching its signed size and SHA-256 is not downloaded again, and no
  // downloading report is sent for it.
  if (FileMatches(it)) return true;
  WriteLog(0, kLogInfo, "Start downloading file %s.", it.name.c_str());
  Send(MSG_UPDATE_DOWNLOADING, 0, 0, it.name);
  DownloadOptions o;
  o.cancel = &m_stop;
  o.reportEvery = m_settings.reportEvery;
  o.pauseAfterReport = m_settings.pauseAfterReport;
  o.throttleWindow = m_settings.throttleWindow;
  o.caFile = m_settings.caFile;
  // Never more than the signed manifest names.
  o.maxBytes = it.manifest.size;
  // Progress callbacks are set only with a reporter, so a background download has none.
  if (m_reporter) {
    o.progress = [this](uint32_t total, uint32_t soFar) {
      Send(MSG_UPDATE_FILE_PROGRESS, total, soFar);
    };
  }
  bool cancelled = false;
  o.cancelled = &cancelled;
  const int rc = InternetGetURL(it.url, UpdateDir() + it.name, o);
  // A download the stop flag cancelled fails even when the call itself reported done.
  if (rc != kDownloadDone || cancelled) {
    WriteLog(0, kLogError, "Fail to download file \"%s\", errorcode is %d.", it.name.c_str(), rc);
    return false;
  }
  return true;
}

bool CUpdateThread::VerifyAndCopy(Item& it) {
  WriteLog(0, kLogInfo, "CUpdateThread::VerifyFile : sFileSection = %s.", it.section.c_str());
  auto refuse = [&](const std::string& why) {
    WriteLog(0, kLogError, "Fail in verifying file \"%s\": %s.", it.name.c_str(), why.c_str());
    return false;
  };
  // One open: what is hashed is what is copied, whatever happens to the
  // name meanwhile.
  FileProblem problem = FileProblem::None;
  const UniqueFd in = OpenPrivateFile(UpdateDir() + it.name, O_RDONLY, &problem);
  if (!in) return refuse(DescribeFileProblem(problem));
  // The size is checked on the open descriptor before any copy folder or file is made.
  if (updatesys::OpenFileSize(in.get()) != it.manifest.size)
    return refuse("its length is not the signed size");
  // One fresh copy folder per run, made for the first file and reused for the rest.
  if (m_copyDir.empty()) {
    m_copyDir = updatesys::MakeFreshFolder(UpdateDir());
    if (m_copyDir.empty()) return refuse("no private folder for its copy");
  }
  const std::string copy = m_copyDir + it.name;
  const UniqueFd out = updatesys::CreateNewPrivateFile(copy);
  if (!out) return refuse("its copy cannot be created");
  Sha256Stream sha;
  Md5 md5;
  uint64_t total = 0;
  char buf[65536];
  for (;;) {
    const int64_t n = updatesys::ReadSome(in.get(), buf, sizeof buf);
    if (n < 0) return refuse("it cannot be read");
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Refused as soon as more bytes than signed arrive, without reading the rest.
    if (total > it.manifest.size) return refuse("it grew while it was read");
    sha.Update(buf, static_cast<size_t>(n));
    md5.update(buf, static_cast<size_t>(n));
    if (!updatesys::WriteAll(out.get(), buf, static_cast<size_t>(n)))
      return refuse("its copy cannot be written");
  }
  if (total != it.manifest.size) return refuse("its length is not the signed size");
  if (sha.FinishHex() != it.manifest.sha256) return refuse("its SHA-256 is not the signed one");
  // The MD5 from the INI Hash key is compared without regard to case; it must agree as well as the
  // SHA-256.
  if (!IEquals(Md5Hex(md5.finish()), it.md5)) return refuse("its MD5 is not the announced one");
  // The copy is synced before it is recorded, so a recorded verifiedCopy is on disk when it is
  // installed.
  if (!updatesys::SyncToDisk(out.get())) return refuse("its copy cannot be written");
  it.verifiedCopy = copy;
  return true;
}

bool CUpdateThread::UpdateFile(const Item& it) {
  const IniFile ini(m_settings.configPath);
  const std::string destPath = Trim(ini.GetString(it.section, "DestPath", "", kValueMax));
  // No DestPath means the file is placed nowhere, which counts as success; such a file can still
  // be the one handed over.
  if (destPath.empty()) return true;
  const std::optional<std::string> folder = ExpandPathMacros(destPath, m_settings.folders);
  // The target is the named file inside an absolute folder, never above it.
  if (!folder || !IsAbsoluteFolderWithoutClimb(*folder) || !IsPlainName(it.name)) return false;
  const std::string dir =
      (folder->ends_with('/') || folder->ends_with('\\')) ? *folder : *folder + "/";
  const std::string target = dir + it.name;
  const std::string& source = it.verifiedCopy;
  const std::string backupDir = m_settings.programDir + "Backup/";
  // Backups are made only when a Backup/ folder already exists in the program folder.
  const std::string backup = IsDirectory(backupDir) ? backupDir + it.name : std::string();
  const std::optional<uint64_t> existing = RegularFileSize(target);
  // Matched case-insensitively; an empty existing file is replaced in place like any other.
  if (existing && *existing > 0 && IEquals(it.name, m_settings.executableName)) {
    // The running program stays; the new one waits beside it.
    if (!backup.empty()) CopyFileTo(target, backup, 0644);
    return ReplaceFile(source, target + ".new", std::string(), 0755);
  }
  std::error_code ec;
  const fs::file_status status = fs::status(fs::u8path(target), ec);
  // An existing target keeps its permission bits; a new one gets 0644.
  const unsigned mode = !ec && fs::exists(status)
                            ? static_cast<unsigned>(status.permissions() & fs::perms::mask)
                            : 0644u;
  return ReplaceFile(source, target, backup, mode);
}

bool CUpdateThread::HandOverPackage(const Item& it) {
  static constexpr char kWho[] = "CUpdateThread::HandOverPackage";
  const std::string& kind = it.manifest.kind;
  // Refused without a verified copy or for a kind this build does not accept, and also with no
  // launcher.
  if (it.verifiedCopy.empty() ||
      std::find(m_settings.kinds.begin(), m_settings.kinds.end(), kind) == m_settings.kinds.end())
    return false;
  if (!m_settings.launch) return false;
  const std::string& package = it.verifiedCopy;
  if (kind == "AppImage") {
    std::string program = package;
    // With appImagePath set, the running AppImage is replaced (backed up under its own base name)
    // and the replaced file started; without it the verified copy is started directly.
    if (!m_settings.appImagePath.empty()) {
      const std::string backupDir = m_settings.programDir + "Backup/";
      const std::string backup =
          IsDirectory(backupDir) ? backupDir + BaseName(m_settings.appImagePath) : std::string();
      if (!ReplaceFile(package, m_settings.appImagePath, backup, 0755)) return false;
      if (!m_settings.startReplacedAppImage) return true;
      program = m_settings.appImagePath;
    }
    // Launched with no arguments besides the program path.
    return m_settings.launch({program});
  }
  if (kind == "deb") {
    // Started by its absolute path only: a PATH of the user's could put
    // anything first.
    if (m_settings.packageInstaller.empty() || !m_settings.packageInstaller[0].starts_with('/')) {
      WriteLog(0, kLogWarn, "%s : the package installer must be named by its absolute path.",
               kWho);
      return false;
    }
    // The package path is appended as the last argument, after the installer's own words.
    std::vector<std::string> argv = m_settings.packageInstaller;
    argv.push_back(package);
    return m_settings.launch(argv);
  }
  if (kind == "msi") return HandOverInstallerPackage(it);
  // Any other kind is not handed over.
  return false;
}

bool CUpdateThread::HandOverInstallerPackage(const Item& it) {
  static constexpr char kWho[] = "CUpdateThread::HandOverPackage";
  const std::string& package = it.verifiedCopy;
  // The manifest vouches for the bytes; the publisher's own signature, from
  // a certificate this site pinned, must vouch for the package as well.
  std::string why;
  // Checked before anything is copied or launched.
  if (!PackageSignedByPublisher(package, m_settings.packageSigners, &why)) {
    WriteLog(0, kLogWarn, "%s : \"%s\" refused: %s.", kWho, it.name.c_str(), why.c_str());
    return false;
  }
  if (m_settings.updateRunner.empty() || !fs::u8path(m_settings.updateRunner).is_absolute()) {
    WriteLog(0, kLogWarn, "%s : the update runner must be named by its absolute path.", kWho);
    return false;
  }
  // The runner waits for this client to end, installs, then starts the new
  // client; it runs from the private folder, as the installation replaces
  // the program folder it came from.
  const std::string runner = FolderOf(package) + BaseName(m_settings.updateRunner);
  if (!CopyFileTo(m_settings.updateRunner, runner, 0700)) {
    WriteLog(0, kLogWarn, "%s : the update runner cannot be copied.", kWho);
    return false;
  }
  // The runner gets this process id to wait for, the package, each pinned fingerprint behind its
  // own --signer, and the program to start again when one is set.
  std::vector<std::string> argv = {runner, "--wait-process",
                                   std::to_string(updatesys::CurrentProcessId()), "--package",
                                   package};
  for (const std::string& signer : m_settings.packageSigners) {
    argv.push_back("--signer");
    argv.push_back(signer);
  }
  if (!m_settings.restartProgram.empty()) {
    argv.push_back("--start");
    argv.push_back(m_settings.restartProgram);
  }
  return m_settings.launch(argv);
}

void ApplySiteUpdateSettings(const DeploySettings& deploy, const std::string& programFolder,
                             const std::string& programPath, InstallerSettings& s) {
  // Every other field of s keeps its value, including configPath and programDir.
  s.publicKey = deploy.updatePublicKey;
  s.kinds = PackageKinds(deploy.updatePackageKinds);
  s.packageInstaller = SplitProgramWords(deploy.updatePackageInstaller);
  s.packageSigners = CertificateFingerprints(deploy.updatePackageSigner);
  s.maxBytes = deploy.updateMaxBytes;
  s.caFile = deploy.caFile;
  s.updateRunner = programFolder + "tarvox-update.exe";
  s.restartProgram = programPath;
}

std::optional<UpdateManifest> FetchVerifiedManifest(const UpdateDescription& d,
                                                    const std::string& publicKey,
                                                    const std::string& caFile, std::string* why) {
  // No cancel token is set, so no installer's stop flag can end this fetch.
  DownloadOptions o;
  o.caFile = caFile;
  o.maxBytes = kManifestMax;
  o.throttleWindow = std::chrono::milliseconds(0);
  o.pauseAfterReport = std::chrono::milliseconds(0);
  std::string text;
  // A rejected address and a failed fetch give the same reason.
  if (!IsUsableUpdateUrl(d.url) || InternetGetBytes(d.url + ".manifest", text, o) != kDownloadDone) {
    if (why != nullptr) *why = "it could not be fetched";
    return std::nullopt;
  }
  std::optional<UpdateManifest> m = VerifyUpdateManifest(text, publicKey, why);
  // A manifest that verifies but names another file or version is refused like a bad signature.
  if (m && (m->name != d.fileName || m->version != d.version)) {
    if (why != nullptr) *why = "it describes another file or version";
    return std::nullopt;
  }
  return m;
}

std::string HighestInstalledVersion(const std::string& historyPath) {
  FileProblem problem = FileProblem::None;
  const std::optional<std::string> text = ReadPrivateFile(historyPath, 4096, &problem);
  // A missing or unreadable history means no version was installed yet.
  if (!text) return {};
  const std::string key = "\nHighestInstalled=";
  // The leading newline lets the key match on the first line too: for
  // "[Update]\nHighestInstalled=1.2\n", at is 9 in the prefixed text, and at + 18 - 1 = 26 is
  // where "1.2" starts in the original; the value ends at the next newline.
  const size_t at = ("\n" + *text).find(key);
  if (at == std::string::npos) return {};
  std::string v = text->substr(at + key.size() - 1);
  v = v.substr(0, v.find('\n'));
  return v;
}

}  // namespace tarvox

#include "engine/update/updateinstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <fstream>

#include "core/inistore.h"
#include "core/log.h"
#include "core/md5.h"
#include "engine/update/packagesignature.h"
#include "engine/update/versioncheck.h"
#include "net/download.h"

namespace tarvox {

namespace {

constexpr size_t kValueMax = 511;

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(std::string s) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// A name from UpdateConfig.ini that stays inside its folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name == PackageFileName(name) && name.find('/') == std::string::npos;
}

// Copies a file byte for byte to `to` (created or truncated) with `mode`.
bool CopyFileTo(const std::string& from, const std::string& to, mode_t mode) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << in.rdbuf();
  out.flush();
  if (!out || in.bad()) return false;
  out.close();
  return ::chmod(to.c_str(), mode) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Puts `source` in place of `target`: a copy under a temporary name beside
// the target, then a rename, so the target is always whole. The old target
// is copied to `backup` first when a backup folder exists.
bool ReplaceFile(const std::string& source, const std::string& target, const std::string& backup,
                 mode_t mode) {
  if (!backup.empty() && RegularFileSize(target)) CopyFileTo(target, backup, 0644);
  const std::string temp = FolderOf(target) + "." + BaseName(target) + ".new-tmp";
  if (!CopyFileTo(source, temp, mode) || std::rename(temp.c_str(), target.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

std::vector<std::string> SplitProgramWords(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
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

CUpdateThread::~CUpdateThread() {
  Stop();
  if (m_thread.joinable()) m_thread.join();
}

void CUpdateThread::Start() {
  if (m_thread.joinable()) return;
  m_running.store(true);
  m_thread = std::thread([this] { Run(); });
}

void CUpdateThread::Stop() { m_stop.store(true); }

bool CUpdateThread::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_doneMutex);
  return m_doneCv.wait_for(lock, limit, [this] { return !m_running.load(); });
}

std::string CUpdateThread::Version() const {
  return IniFile(m_settings.configPath).GetString("UPDATE", "Version", "", kValueMax);
}

void CUpdateThread::Send(uint32_t code, uint32_t first, uint32_t second, const std::string& name) {
  if (m_reporter) m_reporter(UpdateReport{code, first, second, name});
}

bool CUpdateThread::Run() {
  m_running.store(true);
  const std::string version = Version();
  bool ok = false;
  if (!UpdateGuard::TryBeginInstall(version)) {
    WriteLog(0, kLogWarn, "CUpdateThread::DoUpdate : an update runs or %s is installed already.",
             version.c_str());
  } else {
    ok = DoUpdate();
    UpdateGuard::EndInstall(version, ok);
  }
  Send(MSG_UPDATE_END, ok ? 1 : 0);
  {
    std::scoped_lock lock(m_doneMutex);
    m_running.store(false);
  }
  m_doneCv.notify_all();
  return ok;
}

bool CUpdateThread::DoUpdate() {
  if (m_settings.configPath.empty() || !RegularFileSize(m_settings.configPath)) return false;
  if (Stopped()) return false;
  ::mkdir(UpdateDir().c_str(), 0755);
  const IniView ini = IniFile(m_settings.configPath).Snapshot();

  std::vector<std::string> sections;
  uint64_t totalBytes = 0;
  const int commonCount = ini.GetInt("COMMON", "FileCount", 0);
  for (int i = 1; i <= commonCount && i <= 1000; ++i)
    sections.push_back("CommonFile" + std::to_string(i));
  std::string language =
      ini.GetString("LANGUAGE", std::to_string(m_settings.languageId), "", kValueMax);
  if (language.empty()) language = ini.GetString("LANGUAGE", "Default", "", kValueMax);
  if (!language.empty()) {
    const int n = ini.GetInt(language, "FileCount", 0);
    for (int i = 1; i <= n && i <= 1000; ++i)
      sections.push_back(language + "File" + std::to_string(i));
  }
  for (const std::string& s : sections)
    totalBytes += static_cast<uint32_t>(std::max(0, ini.GetInt(s, "Size", 0)));
  const auto count = static_cast<uint32_t>(sections.size());
  Send(MSG_UPDATE_TOTAL, count, static_cast<uint32_t>(totalBytes));
  WriteLog(0, kLogInfo, "Total files to download is %u. Total file size is %u.", count,
           static_cast<unsigned>(totalBytes));

  uint32_t filesDone = 0;
  m_bytesDone = 0;
  for (const std::string& s : sections) {
    if (Stopped() || !DownloadFile(s)) {
      Send(MSG_UPDATE_DOWNLOAD_FAIL, 0, 0, ini.GetString(s, "Name", "", kValueMax));
      return false;
    }
    ++filesDone;
    m_bytesDone += static_cast<uint32_t>(std::max(0, ini.GetInt(s, "Size", 0)));
    Send(MSG_UPDATE_FILES_DONE, filesDone, m_bytesDone);
    WriteLog(0, kLogInfo, "CUpdateThread::DoUpdate : Finished files %u (%u bytes).", filesDone,
             m_bytesDone);
  }
  std::vector<std::string> verified;
  for (const std::string& s : sections) {
    if (Stopped() || !VerifyFile(s)) {
      Send(MSG_UPDATE_VERIFY_FAIL, 0, 0, ini.GetString(s, "Name", "", kValueMax));
      return false;
    }
    verified.push_back(ini.GetString(s, "Name", "", kValueMax));
  }
  for (const std::string& s : sections) {
    if (Stopped() || !UpdateFile(s)) {
      Send(MSG_UPDATE_INSTALL_FAIL, 0, 0, ini.GetString(s, "Name", "", kValueMax));
      return false;
    }
  }
  const std::string run = ini.GetString("UPDATE", "RunAfterDownload", "", kValueMax);
  if (!run.empty()) {
    if (Stopped()) return false;
    WriteLog(0, kLogInfo, "Run \"%s\" after downloading and verifying.", run.c_str());
    if (!HandOverPackage(run, verified)) {
      Send(MSG_UPDATE_INSTALL_FAIL, 0, 0, run);
      return false;
    }
  }
  return true;
}

bool CUpdateThread::DownloadFile(const std::string& section) {
  WriteLog(0, kLogInfo, "CUpdateThread::DownloadFile : sFileSection = %s.", section.c_str());
  if (VerifyFile(section)) return true;
  const IniFile ini(m_settings.configPath);
  const std::string name = ini.GetString(section, "Name", "", kValueMax);
  const std::string url = ini.GetString(section, "URL", "", kValueMax);
  WriteLog(0, kLogInfo, "Start downloading file %s.", name.c_str());
  if (!IsPlainName(name) || !IsUsableUpdateUrl(url)) {
    WriteLog(0, kLogError, "Fail to download file \"%s\", errorcode is %d.", name.c_str(),
             kDownloadOpenUrlFail);
    return false;
  }
  Send(MSG_UPDATE_DOWNLOADING, 0, 0, name);
  const uint64_t size = static_cast<uint64_t>(std::max(0, ini.GetInt(section, "Size", 0)));

  DownloadOptions o;
  o.cancel = &m_stop;
  o.reportEvery = m_settings.reportEvery;
  o.pauseAfterReport = m_settings.pauseAfterReport;
  o.throttleWindow = m_settings.throttleWindow;
  o.caFile = m_settings.caFile;
  o.maxBytes = size;
  if (m_reporter) {
    o.progress = [this](uint32_t total, uint32_t soFar) {
      Send(MSG_UPDATE_FILE_PROGRESS, total, soFar);
    };
  }
  bool cancelled = false;
  o.cancelled = &cancelled;
  int rc = InternetGetURL(url, UpdateDir() + name, o);
  if (rc == kDownloadDone && !cancelled) {
    // The detached signature; small, so no progress of its own.
    DownloadOptions so;
    so.cancel = &m_stop;
    so.caFile = m_settings.caFile;
    so.maxBytes = 4096;
    so.throttleWindow = std::chrono::milliseconds(0);
    so.cancelled = &cancelled;
    rc = InternetGetURL(url + ".sig", UpdateDir() + name + ".sig", so);
  }
  if (rc != kDownloadDone || cancelled) {
    WriteLog(0, kLogError, "Fail to download file \"%s\", errorcode is %d.", name.c_str(), rc);
    return false;
  }
  return true;
}

bool CUpdateThread::VerifyFile(const std::string& section) {
  WriteLog(0, kLogInfo, "CUpdateThread::VerifyFile : sFileSection = %s.", section.c_str());
  const IniFile ini(m_settings.configPath);
  const std::string name = ini.GetString(section, "Name", "", kValueMax);
  if (!IsPlainName(name)) return false;
  const std::string path = UpdateDir() + name;
  const std::optional<uint64_t> length = RegularFileSize(path);
  const int size = ini.GetInt(section, "Size", -1);
  if (!length || size < 0 || *length != static_cast<uint64_t>(size)) return false;
  const std::optional<std::string> md5 = Md5HexOfFile(path);
  if (!md5 || !IEquals(*md5, ini.GetString(section, "Hash", "", kValueMax))) {
    WriteLog(0, kLogError, "Fail in verifying file \"%s\".", name.c_str());
    return false;
  }
  if (!VerifyFileSignature(path, path + ".sig", m_settings.publicKey)) {
    WriteLog(0, kLogError, "Fail in verifying file \"%s\".", name.c_str());
    return false;
  }
  return true;
}

bool CUpdateThread::UpdateFile(const std::string& section) {
  const IniFile ini(m_settings.configPath);
  const std::string name = ini.GetString(section, "Name", "", kValueMax);
  const std::string destPath = Trim(ini.GetString(section, "DestPath", "", kValueMax));
  if (destPath.empty()) return true;
  const std::optional<std::string> folder = ExpandPathMacros(destPath, m_settings.folders);
  // The target is the named file inside an absolute folder, never above it.
  if (!folder || !folder->starts_with('/') || folder->find("/../") != std::string::npos ||
      folder->ends_with("/..") || !IsPlainName(name))
    return false;
  const std::string dir = folder->ends_with('/') ? *folder : *folder + "/";
  const std::string target = dir + name;
  const std::string source = UpdateDir() + name;
  const std::string backupDir = m_settings.programDir + "Backup/";
  const std::string backup = IsDirectory(backupDir) ? backupDir + name : std::string();
  const std::optional<uint64_t> existing = RegularFileSize(target);
  if (existing && *existing > 0 && IEquals(name, m_settings.executableName)) {
    // The running program stays; the new one waits beside it.
    if (!backup.empty()) CopyFileTo(target, backup, 0644);
    return ReplaceFile(source, target + ".new", std::string(), 0755);
  }
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  return ReplaceFile(source, target, backup, mode);
}

bool CUpdateThread::HandOverPackage(const std::string& name,
                                    const std::vector<std::string>& verified) {
  // Only a file that was just verified is ever started or installed.
  if (!IsPlainName(name) || std::find(verified.begin(), verified.end(), name) == verified.end())
    return false;
  const std::string ext = Extension(name);
  if (std::find(m_settings.kinds.begin(), m_settings.kinds.end(), ext) == m_settings.kinds.end())
    return false;
  if (!m_settings.launch) return false;
  const std::string package = UpdateDir() + name;
  if (ext == "AppImage") {
    std::string program = package;
    if (!m_settings.appImagePath.empty()) {
      const std::string backupDir = m_settings.programDir + "Backup/";
      const std::string backup =
          IsDirectory(backupDir) ? backupDir + BaseName(m_settings.appImagePath) : std::string();
      if (!ReplaceFile(package, m_settings.appImagePath, backup, 0755)) return false;
      if (!m_settings.startReplacedAppImage) return true;
      program = m_settings.appImagePath;
    } else if (::chmod(package.c_str(), 0755) != 0) {
      return false;
    }
    return m_settings.launch({program});
  }
  if (ext == "deb") {
    if (m_settings.packageInstaller.empty()) return false;
    std::vector<std::string> argv = m_settings.packageInstaller;
    argv.push_back(package);
    return m_settings.launch(argv);
  }
  return false;
}

}  // namespace tarvox

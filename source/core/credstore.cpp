#include "core/credstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "core/base64.h"
#include "core/log.h"

namespace tarvox {
namespace {

std::map<std::string, std::string> ReadAll(const std::string& path) {
  std::map<std::string, std::string> entries;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (auto pw = Base64Decode(line.substr(tab + 1))) entries[line.substr(0, tab)] = *pw;
  }
  return entries;
}

bool WriteAll(const std::string& path, const std::map<std::string, std::string>& entries) {
  std::string content;
  for (const auto& [account, pw] : entries) content += account + "\t" + Base64Encode(pw) + "\n";
  std::vector<char> tmp(path.begin(), path.end());
  const std::string suffix = ".XXXXXX";
  tmp.insert(tmp.end(), suffix.begin(), suffix.end());
  tmp.push_back('\0');
  const int fd = mkstemp(tmp.data());  // mode 0600, created exclusively
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t off = 0;
  while (ok && off < content.size()) {
    const ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.data(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.data());
  return ok;
}

bool ValidAccount(const std::string& account) {
  return account.find_first_of("\t\r\n") == std::string::npos;
}

std::atomic<CredentialStoreFactory> g_factory{nullptr};

}  // namespace

bool FileCredentialStore::Store(const std::string& account, const std::string& password) {
  if (!ValidAccount(account)) return false;
  auto entries = ReadAll(m_path);
  entries[account] = password;
  return WriteAll(m_path, entries);
}

std::optional<std::string> FileCredentialStore::Load(const std::string& account) {
  struct stat st {};
  if (::stat(m_path.c_str(), &st) != 0) return std::nullopt;
  if ((st.st_mode & 077) != 0) {
    // Someone widened the mode: tighten it again before trusting the file.
    ::chmod(m_path.c_str(), 0600);
  }
  auto entries = ReadAll(m_path);
  auto it = entries.find(account);
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

bool FileCredentialStore::Clear() {
  if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) return false;
  return true;
}

void SetCredentialStoreFactory(CredentialStoreFactory factory) { g_factory.store(factory); }

std::unique_ptr<CredentialStore> OpenCredentialStore(const std::string& configDir) {
  if (auto f = g_factory.load()) {
    if (auto store = f(configDir)) return store;
  }
  return std::make_unique<FileCredentialStore>(configDir + "credentials");
}

}  // namespace tarvox

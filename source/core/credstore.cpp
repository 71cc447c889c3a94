/*
 * Keeps remembered passwords in a private file, one line per account with the password in Base64.
 * Store reads the whole file under the edit lock, changes one entry and replaces the file. Load
 * reads it without the lock, and Clear removes it. Passwords pass through Entries, whose
 * destructor erases them, and every temporary buffer is erased before it is released.
 * OpenCredentialStore asks the registered factory first and falls back to this file store.
 */
#include "core/credstore.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string_view>

#include "core/base64.h"
#include "core/log.h"
#include "core/privatefile.h"
#include "core/secureerase.h"
#include "core/systemfiles.h"

namespace tarvox {
namespace {

// Every remembered password, wiped from memory when the map goes.
struct Entries {
  std::map<std::string, std::string> map;
  Entries() = default;
  // Copying is refused, so no second map can hold passwords that the destructor would not erase.
  Entries(const Entries&) = delete;
  Entries& operator=(const Entries&) = delete;
  ~Entries() {
    for (auto& [account, pw] : map) SecureErase(pw);
  }
};

// False when the file exists but cannot be used (named once in the log).
bool ReadAll(const std::string& path, Entries& entries) {
  FileProblem problem = FileProblem::None;
  auto content = ReadPrivateFile(path, kSettingsFileMax, &problem);
  if (!content) {
    // A missing file counts as an empty store, not a failure; the first Store creates it.
    if (problem == FileProblem::Missing) return true;
    NoteFileProblemOnce("CredentialStore", path, DescribeFileProblem(problem));
    return false;
  }
  const ErasedOnExit wipe(*content);
  size_t pos = 0;
  while (pos < content->size()) {
    size_t end = content->find('\n', pos);
    if (end == std::string::npos) end = content->size();
    const std::string_view line(content->data() + pos, end - pos);
    // For a last line without '\n', end equals size, so pos passes size and the loop ends.
    pos = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    // A line whose Base64 fails to decode is dropped. If an account appears twice, the later line
    // wins, and the earlier value is erased first.
    if (auto pw = Base64Decode(line.substr(tab + 1))) {
      std::string& slot = entries.map[std::string(line.substr(0, tab))];
      SecureErase(slot);
      slot = *pw;
      SecureErase(*pw);
    }
  }
  return true;
}

bool WriteAll(const std::string& path, const Entries& entries) {
  std::string content;
  const ErasedOnExit wipe(content);
  for (const auto& [account, pw] : entries.map) {
    std::string encoded = Base64Encode(pw);
    content += account + "\t" + encoded + "\n";
    SecureErase(encoded);
  }
  FileProblem problem = FileProblem::None;
  if (!ReplacePrivateFile(path, content, kPrivateFileMode, &problem, true)) {
    if (problem == FileProblem::Symlink || problem == FileProblem::NotRegular)
      NoteFileProblemOnce("CredentialStore", path, DescribeFileProblem(problem));
    return false;
  }
  return true;
}

bool ValidAccount(const std::string& account) {
  // A tab would move the account/password split, and a line break would start a further entry.
  return account.find_first_of("\t\r\n") == std::string::npos;
}

std::atomic<CredentialStoreFactory> g_factory{nullptr};

}  // namespace

bool FileCredentialStore::Store(const std::string& account, const std::string& password) {
  if (!ValidAccount(account)) return false;
  const FileEditLock lock(m_path);
  Entries entries;
  // An existing but unusable file stops Store, so the other accounts in it are not overwritten.
  if (!ReadAll(m_path, entries)) return false;
  std::string& slot = entries.map[account];
  SecureErase(slot);
  slot = password;
  return WriteAll(m_path, entries);
}

std::optional<std::string> FileCredentialStore::Load(const std::string& account) {
  {
    // Someone widened the mode: tighten it again before trusting the file.
    // The descriptor, not the name, so that a planted link is not followed.
    UniqueFd fd = OpenPrivateFile(m_path, O_RDONLY, nullptr);
    if (fd) sys::TightenFileMode(fd.get());
  }
  Entries entries;
  // The result is ignored: an unreadable file behaves like one without the account.
  ReadAll(m_path, entries);
  auto it = entries.map.find(account);
  if (it == entries.map.end()) return std::nullopt;
  return it->second;
}

bool FileCredentialStore::Clear() {
  const FileEditLock lock(m_path);
  // unlink removes a planted link itself, never its target.
  return sys::RemoveFile(m_path);
}

void SetCredentialStoreFactory(CredentialStoreFactory factory) { g_factory.store(factory); }

std::unique_ptr<CredentialStore> OpenCredentialStore(const std::string& configDir) {
  if (auto f = g_factory.load()) {
    // A factory that returns null still leads to the file store.
    if (auto store = f(configDir)) return store;
  }
  // configDir is joined as given, so it needs its trailing separator: "/cfg/" gives
  // "/cfg/credentials".
  return std::make_unique<FileCredentialStore>(configDir + "credentials");
}

}  // namespace tarvox

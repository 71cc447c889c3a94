#include "core/systemfiles.h"

#include <windows.h>
#include <bcrypt.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/deploy.h"
#include "core/paths.h"
#include "core/windows/widetext.h"

namespace tarvox::sys {

// A folder under the user's profile is private through its inherited
// access list already; Windows has no mode to set.
bool MakeDir(const std::string& path, unsigned /*mode*/) {
  if (!CreateDirectoryW(Widen(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return false;
  return IsDirectory(path);
}

bool IsDirectory(const std::string& path) {
  const DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsUsableDirectory(const std::string& path) {
  if (!IsDirectory(path)) return false;
  // Creating a file is the one sure answer on Windows (access lists, a
  // read-only medium, virtualised Program Files).
  std::string probe = path;
  if (!probe.empty() && probe.back() != '/' && probe.back() != '\\') probe += '/';
  probe += ".tarvox-write-check";
  const HANDLE h = CreateFileW(Widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool IsRunnableFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ProgramPath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      std::string path = Narrow(std::wstring_view(buf.data(), n));
      for (char& c : path)
        if (c == '\\') c = '/';
      return path;
    }
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

// An installed copy lives under Program Files, which a user cannot write;
// a copy the user can write beside is a portable one.
bool IsPortableCopy(const std::string& programDir) { return IsUsableDirectory(programDir); }

namespace {
std::string FolderFromEnvironment(const wchar_t* name) {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(name, buf, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return {};
  std::string path = Narrow(std::wstring_view(buf, n));
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}
}  // namespace

UserFolders DefaultUserFolders() {
  std::string roaming = FolderFromEnvironment(L"APPDATA");
  std::string local = FolderFromEnvironment(L"LOCALAPPDATA");
  if (local.empty()) local = roaming;
  if (roaming.empty()) roaming = local;
  return {roaming, local};
}

bool RemoveFile(const std::string& path) {
  return DeleteFileW(Widen(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

void TightenFileMode(int /*fd*/) {}

int LockFile(int fd, bool wait) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  OVERLAPPED at{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at)) return 0;
  return GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EIO;
}

bool RandomBytes(void* bytes, size_t size) {
  if (size > ULONG_MAX) return false;
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes),
                                        static_cast<ULONG>(size),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void UnsetEnvironment(const char* name) {
  _putenv_s(name, "");
  SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
}

long ReadSome(int fd, void* buffer, size_t size) {
  const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  return _read(fd, buffer, chunk);
}

}  // namespace tarvox::sys

namespace tarvox {

std::string HomeFolder() {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buf, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return {};
  std::string path = Narrow(std::wstring_view(buf, n));
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The user's profile folders are the user's own through their inherited
// access lists; what is left to refuse is a file where a folder belongs.
std::string FolderRefusal(const std::string& dir) {
  const DWORD attributes = GetFileAttributesW(Widen(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return "not a folder";
  return {};
}

// deploy.ini is read beside the program (under Program Files only
// administrators write there) or in the user's own folder, whose access
// list is the user's; a folder or device under its name is refused.
std::string DeployFileRefusal(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "cannot be read";
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return "not a regular file";
  return {};
}

}  // namespace tarvox

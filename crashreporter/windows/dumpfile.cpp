// The dump file as the crash handler leaves it on Windows: a file in a
// folder of the user's own under the user's temporary folder.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include "core/privatefile.h"
#include "core/windows/widetext.h"
#include "upload.h"

namespace tarvox {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Without trailing separators, with backslashes only.
std::wstring FolderKey(std::string path) {
  while (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
  std::wstring wide = Widen(path);
  // Slashes become backslashes so "C:/d" and "C:\d" match. The loop above keeps at least three
  // characters, so a root such as "C:\" keeps its separator.
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// This is an ordinal comparison that ignores case, over the full lengths of both strings.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A real folder (no link or junction) whose owner is the user running us.
bool IsOwnFolder(const std::wstring& folder) {
  // Missing paths, plain files and reparse points (links, junctions) fail before the owner is
  // read.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) BYTE user[256];
  DWORD size = 0;
  const bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &size) != 0;
  CloseHandle(token);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Any failed call gives false; otherwise the folder's owner SID must equal the process user's
  // SID.
  const bool mine =
      known &&
      GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &sd) == ERROR_SUCCESS &&
      owner != nullptr && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  // owner points into sd, so it is not used after this.
  if (sd != nullptr) LocalFree(sd);
  return mine;
}

}  // namespace

std::string DefaultDumpFolder(const std::string& appName) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  // The result counts characters without the terminator, or gives the size needed when the buffer
  // is short, so zero or above MAX_PATH means no folder. The path ends in a backslash: "C:\Temp\"
  // and "App" give "C:\Temp\App".
  if (n == 0 || n > MAX_PATH) return {};
  return Narrow(temp) + appName;
}

std::string DumpFileName(const std::string& path) {
  // With no separator, npos + 1 wraps to 0 and the whole path is the name.
  return path.substr(path.find_last_of("/\\") + 1);
}

std::optional<std::string> ReadDumpFile(const std::string& path, const std::string& folder,
                                        std::string* why) {
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  const size_t slash = path.find_last_of("/\\");
  // The path must be a drive path such as "C:\d" or start with two separators; "C:\" alone is too
  // short.
  const bool absolute = path.size() > 3 && ((path[1] == ':' && IsSeparator(path[2])) ||
                                            (IsSeparator(path[0]) && IsSeparator(path[1])));
  if (!absolute || slash == std::string::npos) {
    reason = "not an absolute path";
    return std::nullopt;
  }
  if (!folder.empty()) {
    const std::wstring want = FolderKey(folder);
    // The dump's parent must be the folder itself, not a folder below it, and the folder must be
    // ours.
    if (!SameFolder(FolderKey(path.substr(0, slash)), want) || !IsOwnFolder(want)) {
      reason = "not inside the private dump folder " + folder;
      return std::nullopt;
    }
  }
  FileProblem problem = FileProblem::None;
  std::optional<std::string> dump = ReadPrivateFile(path, kMaxDumpBytes, &problem);
  if (!dump) {
    reason = problem == FileProblem::Missing ? "cannot be opened"
                                             : "not a regular file of at most 16 MiB";
  }
  return dump;
}

}  // namespace tarvox

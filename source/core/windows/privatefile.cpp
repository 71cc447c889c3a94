#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "core/privatefile.h"
#include "core/systemfiles.h"
#include "core/windows/widetext.h"

namespace tarvox {
namespace {

void Set(FileProblem* out, FileProblem p) {
  if (out) *out = p;
}

FileProblem ProblemOfError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileProblem::Missing;
    default:
      return FileProblem::Unreadable;
  }
}

// Open flags as the C runtime spells them (O_RDONLY, O_RDWR | O_APPEND |
// O_CREAT, ...) turned into CreateFileW's access and disposition.
DWORD AccessOf(int flags) {
  if ((flags & O_RDWR) != 0) return GENERIC_READ | GENERIC_WRITE;
  if ((flags & O_WRONLY) != 0) return GENERIC_WRITE;
  return GENERIC_READ;
}

DWORD DispositionOf(int flags) {
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return CREATE_NEW;
  if ((flags & O_CREAT) != 0) return (flags & O_TRUNC) != 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
  return (flags & O_TRUNC) != 0 ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

}  // namespace

UniqueFd OpenPrivateFile(const std::string& path, int flags, FileProblem* problem,
                         bool followLinks) {
  Set(problem, FileProblem::None);
  // Without following, a link or junction planted at path is opened as
  // itself and refused below; sharing lets another process replace the file
  // by a rename while it is open, as on Linux.
  const DWORD attributes =
      FILE_ATTRIBUTE_NORMAL | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE h = CreateFileW(Widen(path).c_str(), AccessOf(flags),
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               DispositionOf(flags), attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Set(problem, ProblemOfError(GetLastError()));
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    CloseHandle(h);
    Set(problem, FileProblem::Unreadable);
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    Set(problem, FileProblem::Symlink);
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    Set(problem, FileProblem::NotRegular);
    return {};
  }
  const int crtFlags = (flags & (O_RDONLY | O_WRONLY | O_RDWR | O_APPEND)) | O_BINARY;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crtFlags);
  if (fd < 0) {
    CloseHandle(h);
    Set(problem, FileProblem::Unreadable);
  }
  return UniqueFd(fd);
}

bool ReplacePrivateFile(const std::string& path, std::string_view content, unsigned /*newMode*/,
                        FileProblem* problem, bool /*forceMode*/) {
  Set(problem, FileProblem::None);
  const std::wstring target = Widen(path);
  const DWORD a = GetFileAttributesW(target.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      Set(problem, FileProblem::Symlink);
      return false;
    }
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Set(problem, FileProblem::NotRegular);
      return false;
    }
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    Set(problem, FileProblem::Unreadable);
    return false;
  }
  // A fresh temporary name beside the file, created exclusively, so
  // nothing planted there is ever written through.
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
    unsigned char random[6] = {};
    if (!sys::RandomBytes(random, sizeof random)) break;
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L".%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2],
                  random[3], random[4], random[5]);
    temp = target + suffix;
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    Set(problem, FileProblem::Unreadable);
    return false;
  }
  bool ok = true;
  size_t off = 0;
  while (ok && off < content.size()) {
    const size_t left = content.size() - off;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    ok = WriteFile(h, content.data() + off, chunk, &written, nullptr) && written > 0;
    off += written;
  }
  if (ok && !FlushFileBuffers(h)) ok = false;
  if (!CloseHandle(h)) ok = false;
  // The rename replaces the directory entry itself: a link planted at path
  // after the check above is replaced, its target never written.
  if (ok && !MoveFileExW(temp.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ok = false;
  if (!ok) {
    DeleteFileW(temp.c_str());
    Set(problem, FileProblem::Unreadable);
  }
  return ok;
}

// Folders under the user's profile inherit an access list that admits the
// user, the system and administrators only; what must be refused here is a
// file, or a link (junction) planted where the folder belongs.
bool EnsurePrivateFolder(const std::string& path, std::string* why) {
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  std::string dir = path;
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  const std::wstring wide = Widen(dir);
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    reason = "cannot create it (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    reason = "it is not a folder (or a link)";
    return false;
  }
  return true;
}

}  // namespace tarvox

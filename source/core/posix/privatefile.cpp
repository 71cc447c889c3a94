/*
 * Opens, replaces and prepares files and folders meant for the current user only, and reports
 * failures as FileProblem values. OpenPrivateFile opens a path and checks, through the descriptor,
 * that it is a regular file. ReplacePrivateFile writes the new content to a temporary file and
 * renames it over the path. EnsurePrivateFolder creates a folder and checks its owner and mode
 * through an opened descriptor. Set lets callers pass nullptr for the problem output.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/privatefile.h"
#include "core/uniquefd.h"

namespace tarvox {
namespace {

// ELOOP is the error open reports when O_NOFOLLOW meets a link as the last part of the path.
FileProblem ProblemOfErrno(int err) {
  switch (err) {
    case ENOENT:
      return FileProblem::Missing;
    case ELOOP:
      return FileProblem::Symlink;
    default:
      return FileProblem::Unreadable;
  }
}

void Set(FileProblem* out, FileProblem p) {
  if (out) *out = p;
}

}  // namespace

UniqueFd OpenPrivateFile(const std::string& path, int flags, FileProblem* problem,
                         bool followLinks) {
  // The output is cleared first, so a success leaves None in it.
  Set(problem, FileProblem::None);
  // O_NONBLOCK keeps a planted pipe from stalling the open; it is cleared
  // again once the file is known to be a regular one.
  UniqueFd fd(::open(path.c_str(), flags | (followLinks ? 0 : O_NOFOLLOW) | O_CLOEXEC | O_NONBLOCK,
                     static_cast<mode_t>(kPrivateFileMode)));
  if (!fd) {
    Set(problem, ProblemOfErrno(errno));
    return {};
  }
  // The type is checked through the descriptor rather than the path, so the object tested is the
  // one that was opened.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    Set(problem, FileProblem::Unreadable);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    Set(problem, FileProblem::NotRegular);
    return {};
  }
  // After this, reads block normally. If fcntl fails, the descriptor is still returned.
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool ReplacePrivateFile(const std::string& path, std::string_view content, unsigned newMode,
                        FileProblem* problem, bool forceMode) {
  Set(problem, FileProblem::None);
  // The mode passed in is used for a new file, and for an existing one when forceMode is set.
  // Otherwise the existing file's permission bits are kept.
  mode_t mode = static_cast<mode_t>(newMode);
  struct stat st {};
  // lstat does not follow links, so a link at path is refused instead of being inspected through.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      Set(problem, FileProblem::Symlink);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      Set(problem, FileProblem::NotRegular);
      return false;
    }
    if (!forceMode) mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    // Any stat failure other than a missing file stops the replacement.
    Set(problem, FileProblem::Unreadable);
    return false;
  }
  // The temporary file is placed beside path, in the same folder, where the final rename can move
  // it.
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  // mkstemp creates exclusively (mode 0600), so nothing planted at the
  // temporary name is ever written through.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    Set(problem, FileProblem::Unreadable);
    return false;
  }
  // The mode is set before any content is written.
  bool ok = ::fchmod(fd, mode) == 0;
  size_t off = 0;
  while (ok && off < content.size()) {
    const ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    // An interrupted write is retried, and a short write continues from off.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
    } else {
      off += static_cast<size_t>(n);
    }
  }
  // The content is flushed to disk before the rename, so the name never points at content not yet
  // written.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  // rename replaces the directory entry itself: a link planted at path after
  // the check above is replaced, its target is never written.
  if (ok && std::rename(name.data(), path.c_str()) != 0) ok = false;
  // On any failure the temporary file is removed, and the file at path is left as it was.
  if (!ok) {
    ::unlink(name.data());
    Set(problem, FileProblem::Unreadable);
  }
  return ok;
}

bool EnsurePrivateFolder(const std::string& path, std::string* why) {
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  // Trailing slashes are dropped so that O_NOFOLLOW below applies to the folder's own name; a
  // trailing '/' would make open follow a link.
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // An existing entry is accepted here, and the checks below decide whether it is a usable folder.
  if (::mkdir(dir.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    reason = std::string("cannot create it: ") + std::strerror(errno);
    return false;
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    reason = errno == ELOOP || errno == ENOTDIR ? "it is not a folder (or a symbolic link)"
                                                : std::string("cannot open it: ") +
                                                      std::strerror(errno);
    return false;
  }
  const UniqueFd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    reason = "it is not a folder";
    return false;
  }
  // Only a folder owned by the effective user qualifies.
  if (st.st_uid != ::geteuid()) {
    reason = "it belongs to another user";
    return false;
  }
  // If any group or other permission bit is set, the mode is reset to kPrivateFolderMode. A folder
  // that is already private keeps its mode.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, kPrivateFolderMode) != 0) {
    reason = "others may enter it and its mode cannot be changed";
    return false;
  }
  return true;
}

}  // namespace tarvox

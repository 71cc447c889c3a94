/*
 * Thin POSIX wrappers for folder tests, the program's own path, user folders from HOME and XDG
 * variables, file removal, mode tightening, flock locking, kernel random bytes and
 * interrupted-read retries. Each returns a plain result (bool, string or errno) rather than
 * raising. HomeFolder, FolderRefusal and DeployFileRefusal judge places by owner and write bits
 * and return an empty string when nothing is refused.
 */
#include "core/systemfiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/deploy.h"
#include "core/paths.h"
#include "core/privatefile.h"

namespace tarvox::sys {

// An existing entry passes only if IsDirectory confirms it, so a plain file of that name makes
// this false; a new folder's mode is still reduced by the umask.
bool MakeDir(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  return IsDirectory(path);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsUsableDirectory(const std::string& path) {
  return IsDirectory(path) && ::access(path.c_str(), R_OK | W_OK | X_OK) == 0;
}

bool IsRunnableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string ProgramPath() {
  std::vector<char> buf(4096);
  // readlink adds no terminating NUL, so the returned length n builds the string; a failure gives
  // an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

bool IsPortableCopy(const std::string& programDir) {
  // rfind at position 0 is a prefix test: "/usr/bin" counts as installed, while "/opt/tarvox"
  // counts as portable when writable.
  return programDir.rfind("/usr/", 0) != 0 && ::access(programDir.c_str(), W_OK) == 0;
}

namespace {
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // Only absolute paths are taken; an unset, empty or relative value falls back.
  return (v && *v == '/') ? std::string(v) : fallback;
}
}  // namespace

UserFolders DefaultUserFolders() {
  const std::string home = HomeFolder();
  // Without a home folder the result is empty even when XDG variables are set.
  if (home.empty()) return {};
  return {EnvOr("XDG_CONFIG_HOME", home + "/.config"),
          EnvOr("XDG_STATE_HOME", home + "/.local/state")};
}

// A file that is already gone counts as removed.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

void TightenFileMode(int fd) {
  struct stat st {};
  // Only a file the effective user owns, with some group or other bit set, is changed: 0644
  // becomes 0600, 0600 is left, and a failing fchmod is ignored.
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
    ::fchmod(fd, static_cast<mode_t>(kPrivateFileMode));
}

int LockFile(int fd, bool wait) {
  int r = 0;
  // Retries while a signal interrupts the call; with wait false a lock held elsewhere returns
  // EWOULDBLOCK instead of blocking.
  while ((r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  return r == 0 ? 0 : errno;
}

bool RandomBytes(void* bytes, size_t size) {
  auto* p = static_cast<unsigned char*>(bytes);
  while (size > 0) {
    // getrandom may return fewer bytes than asked, so the loop advances by n; a return of 0 ends
    // it with false instead of spinning.
    const ssize_t n = ::getrandom(p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void UnsetEnvironment(const char* name) { ::unsetenv(name); }

long ReadSome(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    // Only EINTR is retried; -1 for other errors and 0 at end of file go straight to the caller.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace tarvox::sys

namespace tarvox {

std::string HomeFolder() {
  const char* h = std::getenv("HOME");
  if (h && *h == '/') return h;
  // Without HOME (a service, su without -l, a cron job), the user's own
  // entry: never a shared folder such as /tmp, where another user could
  // have prepared the client's folders.
  std::vector<char> buf(16384);
  passwd pw {};
  passwd* found = nullptr;
  // Any lookup failure, or an entry without an absolute folder, yields an empty string.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir == '/')
    return found->pw_dir;
  return {};
}

std::string FolderRefusal(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {};  // said as unusable later
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != ::geteuid())
    return "the folder belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  // stat follows links, so this judges the target: mode 0775 is refused for S_IWGRP, 0755 passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "the folder is writable by group or others";
  return {};
}

std::string DeployFileRefusal(const std::string& path) {
  // Whoever can write deploy.ini picks the servers, the keys and the
  // installer command: only its owner, and that must be root or the user.
  auto check = [](const struct stat& st, const char* what) -> std::string {
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
      return std::string(what) + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return std::string(what) + " is writable by group or others";
    return {};
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "cannot be read";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (std::string why = check(st, "the file"); !why.empty()) return why;
  // The folder it lies in (after links, as an administrator may link it
  // into place): a writable folder lets the file be swapped.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "cannot be read";
  std::string folder(real);
  std::free(real);
  // Keeps the trailing slash: "/etc/tarvox/deploy.ini" gives "/etc/tarvox/", and a file at the
  // root gives "/".
  folder = folder.substr(0, folder.rfind('/') + 1);
  if (::stat(folder.c_str(), &st) != 0) return "cannot be read";
  return check(st, "its folder");
}

}  // namespace tarvox

// The dump file as the crash handler leaves it on Linux: a
// regular file in a folder of mode 0700 of the user's own under $TMPDIR.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "upload.h"

namespace tarvox {

// TMPDIR counts only when absolute, so it cannot be empty; TMPDIR=/var/tmp and "TarvoxAssist" give
// /var/tmp/TarvoxAssist.
std::string DefaultDumpFolder(const std::string& appName) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder + appName;
}

// With no slash, npos + 1 wraps to 0 and the whole path is returned.
std::string DumpFileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::optional<std::string> ReadDumpFile(const std::string& path, const std::string& folder,
                                        std::string* why) {
  std::string ignored;
  // Every failure below can assign reason, whether or not the caller asked for it.
  std::string& reason = why != nullptr ? *why : ignored;
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) {
    reason = "not an absolute path";
    return std::nullopt;
  }
  // An empty folder skips the folder check.
  if (!folder.empty()) {
    // Trailing slashes are trimmed on both sides so "/tmp/a/" matches "/tmp/a"; size > 1 keeps a
    // bare "/".
    std::string dir = path.substr(0, slash);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string want = folder;
    while (want.size() > 1 && want.back() == '/') want.pop_back();
    struct stat st {};
    // lstat makes a symlinked folder fail S_ISDIR; the folder must belong to the effective user
    // with no group or other bits.
    if (dir != want || ::lstat(want.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      reason = "not inside the private dump folder " + want;
      return std::nullopt;
    }
  }
  // O_NOFOLLOW refuses a symlinked dump, and O_NONBLOCK keeps a FIFO from blocking open before
  // fstat rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    reason = "cannot be opened";
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<unsigned long long>(st.st_size) > kMaxDumpBytes) {
    ::close(fd);
    reason = "not a regular file of at most 16 MiB";
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  ssize_t n;
  // Reading stops once past the limit, so a file that grew after fstat fails below.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && out.size() <= kMaxDumpBytes)
    out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  if (n < 0 || out.size() > kMaxDumpBytes) {
    reason = "cannot be read";
    return std::nullopt;
  }
  return out;
}

}  // namespace tarvox

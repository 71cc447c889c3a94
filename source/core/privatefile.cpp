/*
 * Reads whole private files under a size limit, words file problems, reports each path and problem
 * once, and serialises edits with a per-path mutex plus a flock on "<path>.lock". Every open goes
 * through OpenPrivateFile; the notice set and the path-mutex map share one mutex, and all three
 * are heap objects never destroyed, so they stay usable while the process exits.
 */
#include "core/privatefile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/systemfiles.h"

namespace tarvox {
namespace {

void Set(FileProblem* out, FileProblem p) {
  // The problem pointer may be null when the caller does not want the reason.
  if (out) *out = p;
}

std::mutex& NoticeMutex() {
  static auto* m = new std::mutex();
  return *m;
}

}  // namespace

std::optional<std::string> ReadPrivateFile(const std::string& path, size_t maxBytes,
                                           FileProblem* problem, bool followLinks) {
  UniqueFd fd = OpenPrivateFile(path, O_RDONLY, problem, followLinks);
  if (!fd) return std::nullopt;
  std::string content;
  // Reads in 64 KiB chunks; a file of exactly maxBytes is accepted, and an empty file gives an
  // empty string rather than nullopt.
  std::vector<char> buf(64 * 1024);
  for (;;) {
    const long n = sys::ReadSome(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      Set(problem, FileProblem::Unreadable);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buf.data(), static_cast<size_t>(n));
    // A planted giant is refused once it passes the limit, whether or not
    // it grows while it is read.
    if (content.size() > maxBytes) {
      Set(problem, FileProblem::TooLarge);
      return std::nullopt;
    }
  }
  return content;
}

const char* DescribeFileProblem(FileProblem problem) {
  switch (problem) {
    case FileProblem::None:
      return "no problem";
    case FileProblem::Missing:
      return "it does not exist";
    case FileProblem::Symlink:
      return "a symbolic link stands in its place; it is left as it is";
    case FileProblem::NotRegular:
      return "it is not a regular file";
    case FileProblem::TooLarge:
      return "it is larger than 1 MiB";
    case FileProblem::Unreadable:
      return "it cannot be read or written";
  }
  return "unknown problem";
}

void NoteFileProblemOnce(const char* who, const std::string& path, const std::string& what) {
  {
    static auto* noted = new std::set<std::pair<std::string, std::string>>();
    std::scoped_lock lock(NoticeMutex());
    // emplace under the lock decides the single notice, so two threads reporting the same pair
    // print once; the writing happens after the lock is released.
    if (!noted->emplace(path, what).second) return;
  }
  // Level 0: written whatever DebugLevel says.
  WriteLog(0, 0, "%s: cannot use '%s': %s.", who, path.c_str(), what.c_str());
  std::fprintf(stderr, "%s: cannot use '%s': %s.\n", who, path.c_str(), what.c_str());
  std::fflush(stderr);
}

struct FileEditLock::PathMutex {
  std::mutex mutex;
};

FileEditLock::FileEditLock(const std::string& path) {
  {
    static auto* mutexes = new std::map<std::string, std::shared_ptr<PathMutex>>();
    std::scoped_lock lock(NoticeMutex());
    auto& slot = (*mutexes)[path];
    // Entries stay in the map for the life of the process; the shared_ptr keeps this mutex alive
    // while this object holds it.
    if (!slot) slot = std::make_shared<PathMutex>();
    m_mutex = slot;
  }
  m_mutex->mutex.lock();
  // Without the lock file (a read-only folder) the write that follows fails
  // anyway; a planted link at it is never followed.
  m_fd = OpenPrivateFile(path + ".lock", O_RDWR | O_CREAT, nullptr);
  // LockFile's result is not checked; when the lock file cannot be opened, only the in-process
  // mutex serialises.
  if (m_fd) sys::LockFile(m_fd.get(), true);
}

FileEditLock::~FileEditLock() {
  m_fd.reset();  // closing releases the lock
  // The mutex goes last, after the file lock, reversing the constructor's order.
  m_mutex->mutex.unlock();
}

std::optional<ExclusiveFileLock> ExclusiveFileLock::TryAcquire(const std::string& path,
                                                               bool* heldElsewhere) {
  if (heldElsewhere) *heldElsewhere = false;
  UniqueFd fd = OpenPrivateFile(path, O_RDWR | O_CREAT, nullptr);
  if (!fd) return std::nullopt;
  const int r = sys::LockFile(fd.get(), false);
  if (r != 0) {
    // EWOULDBLOCK marks a lock held through another open file; any other error counts as an
    // unusable lock file.
    if (heldElsewhere) *heldElsewhere = r == EWOULDBLOCK;
    return std::nullopt;
  }
  return ExclusiveFileLock(std::move(fd));
}

}  // namespace tarvox

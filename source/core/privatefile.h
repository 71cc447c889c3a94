#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/uniquefd.h"

namespace tarvox {

// The client's own files (logs, INI files, remembered passwords) live in
// folders that someone else might be able to write to (a portable install
// beside the program, a shared machine). None of them is ever opened through
// a symbolic link planted in its place, and a file the client creates is
// readable by its user only.

constexpr unsigned kPrivateFileMode = 0600;
constexpr unsigned kPrivateFolderMode = 0700;
// Largest INI or credential file the client reads: far more than it ever
// writes, small enough that a planted giant cannot stall a start.
constexpr size_t kSettingsFileMax = 1024 * 1024;

enum class FileProblem {
  None,
  Missing,     // no such file: not a problem for the caller as a rule
  Symlink,     // a symbolic link stands where the file should be
  NotRegular,  // a folder, a device, a pipe
  TooLarge,
  Unreadable,
};

// Opens path (O_NOFOLLOW; a new file gets kPrivateFileMode) and accepts only
// a regular file. `flags` are the open(2) access flags (O_RDONLY, O_RDWR |
// O_APPEND | O_CREAT, ...). Never blocks on a pipe.
UniqueFd OpenPrivateFile(const std::string& path, int flags, FileProblem* problem,
                         bool followLinks = false);

// The whole file, read once; nullopt with the reason when it cannot be used.
// followLinks: for files only read, that an administrator may link into
// place (deploy.ini under /etc).
std::optional<std::string> ReadPrivateFile(const std::string& path, size_t maxBytes,
                                           FileProblem* problem, bool followLinks = false);

// Replaces path with content through a temporary file in the same folder and
// a rename, so a reader sees the old file or the new one, never half of one.
// A symbolic link at path is refused (the link and its target stay as they
// are). A new file gets `newMode`; an existing one keeps its mode unless
// `forceMode` is set.
bool ReplacePrivateFile(const std::string& path, std::string_view content, unsigned newMode,
                        FileProblem* problem, bool forceMode = false);

// Makes `path` a folder of ours that nobody else may enter: created with
// kPrivateFolderMode when missing; an existing one must be a real folder (no
// symbolic link) owned by us, and loses any group or other access. False,
// with the reason in `why`, when it cannot be made so.
bool EnsurePrivateFolder(const std::string& path, std::string* why);

// Words for a problem, for the notice below.
const char* DescribeFileProblem(FileProblem problem);

// Says once per path and problem, in the log whatever its level and on the
// standard error, that a file or folder cannot be used. The log would
// otherwise stay silent at the default level, and the user would never learn
// why settings or remembered passwords are ignored.
void NoteFileProblemOnce(const char* who, const std::string& path, const std::string& what);

// Serialises read-modify-write of one file: a mutex per path inside the
// process, and an advisory lock (flock) on "<path>.lock" across processes
// (the window, a second window, tarvox-cli). Held for the life of the
// object; blocks until the lock is free.
class FileEditLock {
 public:
  explicit FileEditLock(const std::string& path);
  ~FileEditLock();
  FileEditLock(const FileEditLock&) = delete;
  FileEditLock& operator=(const FileEditLock&) = delete;

 private:
  struct PathMutex;
  std::shared_ptr<PathMutex> m_mutex;
  UniqueFd m_fd;
};

// An exclusive advisory lock on a lock file, taken without waiting; released
// when the object ends (or the process does).
class ExclusiveFileLock {
 public:
  // nullopt when another process holds it (heldElsewhere true) or the lock
  // file cannot be used (heldElsewhere false).
  static std::optional<ExclusiveFileLock> TryAcquire(const std::string& path,
                                                     bool* heldElsewhere = nullptr);
  ExclusiveFileLock(ExclusiveFileLock&&) = default;
  ExclusiveFileLock& operator=(ExclusiveFileLock&&) = default;

 private:
  explicit ExclusiveFileLock(UniqueFd fd) : m_fd(std::move(fd)) {}
  UniqueFd m_fd;
};

}  // namespace tarvox

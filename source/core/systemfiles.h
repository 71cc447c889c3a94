#pragma once

#include <cstddef>
#include <string>

// The few file and process facilities the core needs that differ per system,
// one implementation in posix/ and one in windows/. Paths are UTF-8.
namespace tarvox::sys {

// Creates one folder (readable by its user only where the system has modes);
// true when it exists as a folder afterwards.
bool MakeDir(const std::string& path, unsigned mode);
bool IsDirectory(const std::string& path);
// A folder this process may list, create files in and write to.
bool IsUsableDirectory(const std::string& path);
// A file this process may start (on Windows: a file, as scripts run
// through the command interpreter).
bool IsRunnableFile(const std::string& path);
// The running program's full path; empty when it cannot be found.
std::string ProgramPath();
// Whether a program folder holds a portable copy (its settings and logs
// beside the program) rather than an installed one.
bool IsPortableCopy(const std::string& programDir);
// Where an installed copy keeps settings (config) and logs and data (state).
struct UserFolders {
  std::string config;
  std::string state;
};
UserFolders DefaultUserFolders();
// Removes a file (a planted link itself, never its target); true when
// nothing is left at path.
bool RemoveFile(const std::string& path);
// Narrows a file that others may read to its user, where the system has
// modes and the file is the user's own.
void TightenFileMode(int fd);
// An exclusive lock on the whole open file: 0, EWOULDBLOCK when another
// process holds it and `wait` is false, or another error number.
int LockFile(int fd, bool wait);
// Bytes from the system's random source; false when it fails.
bool RandomBytes(void* bytes, size_t size);
// Drops a variable from the environment.
void UnsetEnvironment(const char* name);
// Reads up to size bytes; the count, 0 at the end, -1 on an error.
long ReadSome(int fd, void* buffer, size_t size);

}  // namespace tarvox::sys

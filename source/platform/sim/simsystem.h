#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/addresswatch.h"

namespace tarvox {

// A watch that reports a change whenever the simulation file at `path` is
// written, replaced or removed (a burst of writes counts once, as on a real
// system); nullptr when the file's folder cannot be watched.
std::unique_ptr<AddressWatch> WatchSimFile(const std::string& path);

// The whole file; nullopt when it cannot be read. Readers never keep a
// writer from replacing the file (on Windows they share delete access).
std::optional<std::string> ReadSimFile(const std::string& path);

// Moves `from` over `to` in one step, the way the system's state changes at
// once for a reader. Retried for a moment where a reader still has the old
// file open (Windows). False with the system's error in `error`.
bool ReplaceSimFile(const std::string& from, const std::string& to, int& error);

// An environment variable as UTF-8 (Windows keeps it in UTF-16); empty when
// it is not set.
std::string EnvironmentText(const char* name);

// Whether `path` names a program this system could start (an executable file
// on POSIX, an existing file on Windows).
bool IsProgramFile(const std::string& path);

}  // namespace tarvox

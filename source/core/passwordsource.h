#pragma once

#include <optional>
#include <string>

namespace tarvox {

// Passwords handed to the client from outside (a file named on the command
// line, the environment). Such a password is used for the login only and
// never remembered.

// The variable a script sets to give the password.
inline constexpr char kPasswordVariable[] = "TARVOX_PASSWORD";

// The most a password file is read: a password is a line, not a stream.
constexpr size_t kPasswordFileMax = 4096;

// The first line of a regular file (without its line end). nullopt, with a
// sentence naming the file in `why`, when the file is missing, unreadable,
// not a regular file (a folder, /dev/zero, a pipe), has an empty first line,
// or a first line longer than kPasswordFileMax.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* why);

// The password in TARVOX_PASSWORD (nullopt when unset or empty), taken out of
// the environment so that no program the client starts inherits it. Call it
// at the very start, before any thread exists.
std::optional<std::string> TakePasswordFromEnvironment();

}  // namespace tarvox

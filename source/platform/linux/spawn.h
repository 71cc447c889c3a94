#pragma once

#include <string>
#include <vector>

namespace tarvox {

// The program's path: as given when it contains a '/', else the first
// executable of that name on PATH; empty when there is none.
std::string FindProgram(const std::string& program);

// The environment a started program gets: ours without the variables that
// may carry a secret (TARVOX_PASSWORD). "NAME=value" entries.
std::vector<std::string> CleanedEnvironment();

// Starts program with args as its argument list (no shell), in a session of
// its own with stdin on /dev/null and the cleaned environment, and reaps it
// in the background. True when it was started; an exit code other than 0 is
// logged with `logName`.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const char* logName, std::string* why);

}  // namespace tarvox

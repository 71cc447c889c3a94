#pragma once

#include <string>
#include <vector>

namespace tarvox {

// The program's path: as given when it contains a '/', else the first
// executable of that name on PATH; empty when there is none.
std::string FindProgram(const std::string& program);

// Starts program with args as its argument list (no shell), in a session of
// its own with stdin on /dev/null, and reaps it in the background. True when
// it was started; an exit code other than 0 is logged with `logName`.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const char* logName, std::string* why);

}  // namespace tarvox

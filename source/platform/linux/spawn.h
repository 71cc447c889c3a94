#pragma once

#include <string>
#include <vector>

#include "platform/shell.h"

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
// `error` (when given) gets the failure's errno value.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const char* logName, std::string* why, int* error = nullptr);

// Starts program with args as SpawnDetached does, its standard output and
// error on one pipe, and waits for it within `limits`. A program still
// running when the wait ends keeps its pipe drained and is reaped in the
// background (its exit code logged with `logName`), never killed.
ProgramRun RunAndWait(const std::string& program, const std::vector<std::string>& args,
                      const RunLimits& limits, const char* logName);

}  // namespace tarvox

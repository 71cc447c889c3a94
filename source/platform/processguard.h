#pragma once

namespace tarvox {

// Keeps the process's memory, which holds the password while the client
// runs, out of core dumps and away from other processes of the same user:
// the process becomes non-dumpable (no core file, no ptrace attach, no
// /proc/<pid>/mem for others) and its core file limit is 0. The crash dump
// writer writes its own private dump instead. Called first thing by both
// programs. False when the system refused (logged by the caller if wanted).
bool ProtectProcessMemory();

}  // namespace tarvox

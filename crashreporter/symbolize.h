#pragma once

#include <string>
#include <vector>

namespace tarvox {

struct DumpFrame {
  unsigned long long pc = 0;
};
struct DumpModule {
  unsigned long long base = 0;
  std::string buildId;
  std::string path;  // absolute
};
constexpr size_t kMaxDumpFrames = 256;
constexpr size_t kMaxDumpModules = 4096;

// The dump's "Stack:" frames and "Modules:" list (dump text from outside:
// bounded counts, anything malformed skipped).
void ParseDump(const std::string& text, std::vector<DumpFrame>& frames,
               std::vector<DumpModule>& modules);

// Removes the variables that would let libdw fetch debug information from a
// server (DEBUGINFOD_URLS and its companions).
void ClearSymbolServerEnvironment();

// Reads a crash dump's stack and module list and names each frame from the
// modules' symbols and debug information (libdw), for modules whose file on
// disk still has the build id the crashed process had. The lines, one per
// frame: "  #N 0x<pc> <function>+0x<offset> (<file>:<line>) in <module>",
// preceded by "  #N 0x<pc> <function> (<file>:<line>) (inlined) in <module>"
// for each function inlined there, innermost first. Module paths are opened
// only as regular files, and never is a symbol server asked;
// empty when the dump has no stack.
std::string SymbolisedStack(const std::string& dumpText);

// Appends "Symbolised stack:" and those lines to the dump, once. False when
// the dump cannot be read or written, or already has them.
bool AttachSymbolisedStack(const std::string& dumpPath);

}  // namespace tarvox

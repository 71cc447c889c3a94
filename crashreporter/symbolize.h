#pragma once

#include <string>

namespace tarvox {

// Reads a crash dump's stack and module list and names each frame from the
// modules' symbols and debug information (libdw), for modules whose file on
// disk still has the build id the crashed process had. The lines, one per
// frame: "  #N 0x<pc> <function>+0x<offset> (<file>:<line>) in <module>";
// empty when the dump has no stack.
std::string SymbolisedStack(const std::string& dumpText);

// Appends "Symbolised stack:" and those lines to the dump, once. False when
// the dump cannot be read or written, or already has them.
bool AttachSymbolisedStack(const std::string& dumpPath);

}  // namespace tarvox

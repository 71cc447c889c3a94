// The crash reporter's dump reader: a dump file is text from outside the
// reporter's own process. Whatever it holds, the reader keeps to its bounds
// and only takes absolute module paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "symbolize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<tarvox::DumpFrame> frames;
  std::vector<tarvox::DumpModule> modules;
  tarvox::ParseDump(text, frames, modules);
  if (frames.size() > tarvox::kMaxDumpFrames + 1 || modules.size() > tarvox::kMaxDumpModules + 1)
    std::abort();
  for (const tarvox::DumpModule& m : modules)
    if (m.path.empty() || m.path[0] != '/') std::abort();
  return 0;
}

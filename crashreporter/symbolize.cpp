#include "symbolize.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace tarvox {
namespace {

constexpr char kSection[] = "Symbolised stack:\n";

struct Frame {
  unsigned long long pc = 0;
};
struct Module {
  unsigned long long base = 0;
  std::string buildId;
  std::string path;
};

// The dump's "Stack:" and "Modules:" sections.
void ParseDump(const std::string& text, std::vector<Frame>& frames, std::vector<Module>& modules) {
  std::istringstream in(text);
  std::string line;
  enum class Section { None, Stack, Modules } section = Section::None;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != ' ') {
      section = line == "Stack:"     ? Section::Stack
                : line == "Modules:" ? Section::Modules
                                     : Section::None;
      continue;
    }
    std::istringstream fields(line);
    std::string a, b, c, d;
    if (section == Section::Stack) {
      // "  #N pc 0x... sp 0x... name"
      if (fields >> a >> b >> c && b == "pc") {
        frames.push_back({std::strtoull(c.c_str(), nullptr, 16)});
      }
    } else if (section == Section::Modules) {
      // "  base 0x... build-id <hex> <path>"
      if (fields >> a >> b >> c >> d && a == "base" && c == "build-id") {
        Module m;
        m.base = std::strtoull(b.c_str(), nullptr, 16);
        m.buildId = d;
        std::getline(fields >> std::ws, m.path);
        if (!m.path.empty() && m.path[0] == '/') modules.push_back(std::move(m));
      }
    }
  }
}

std::string Hex(const unsigned char* bytes, int n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 0xf];
  }
  return s;
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

struct DwflDeleter {
  void operator()(Dwfl* d) const { dwfl_end(d); }
};

char* g_debuginfoPath = nullptr;
const Dwfl_Callbacks kCallbacks = {
    .find_elf = dwfl_build_id_find_elf,
    .find_debuginfo = dwfl_standard_find_debuginfo,
    .section_address = dwfl_offline_section_address,
    .debuginfo_path = &g_debuginfoPath,
};

}  // namespace

std::string SymbolisedStack(const std::string& dumpText) {
  std::vector<Frame> frames;
  std::vector<Module> modules;
  ParseDump(dumpText, frames, modules);
  if (frames.empty()) return {};
  std::unique_ptr<Dwfl, DwflDeleter> dwfl(dwfl_begin(&kCallbacks));
  if (!dwfl) return {};
  dwfl_report_begin(dwfl.get());
  // A file replaced since the crash would name the wrong functions.
  std::vector<Dwfl_Module*> replaced;
  for (const Module& m : modules) {
    Dwfl_Module* mod = dwfl_report_elf(dwfl.get(), m.path.c_str(), m.path.c_str(), -1,
                                       static_cast<GElf_Addr>(m.base), true);
    if (mod == nullptr) continue;
    const unsigned char* id = nullptr;
    GElf_Addr idAddr = 0;
    const int n = dwfl_module_build_id(mod, &id, &idAddr);
    if (m.buildId != "-" && (n <= 0 || Hex(id, n) != m.buildId)) replaced.push_back(mod);
  }
  dwfl_report_end(dwfl.get(), nullptr, nullptr);

  std::ostringstream out;
  for (size_t i = 0; i < frames.size(); ++i) {
    // A return address points after the call; look up the call itself.
    const GElf_Addr pc = static_cast<GElf_Addr>(i == 0 ? frames[i].pc : frames[i].pc - 1);
    out << "  #" << i << " 0x" << std::hex << frames[i].pc << std::dec;
    Dwfl_Module* mod = dwfl_addrmodule(dwfl.get(), pc);
    if (mod == nullptr || std::find(replaced.begin(), replaced.end(), mod) != replaced.end()) {
      out << " ??\n";
      continue;
    }
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* name = dwfl_module_addrinfo(mod, pc, &offset, &sym, nullptr, nullptr, nullptr);
    out << " " << (name ? Demangle(name) : std::string("??"));
    if (name) out << "+0x" << std::hex << offset << std::dec;
    if (Dwfl_Line* line = dwfl_module_getsrc(mod, pc)) {
      int lineNo = 0;
      if (const char* src = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
        out << " (" << src << ":" << lineNo << ")";
      }
    }
    const char* modName =
        dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (modName) out << " in " << modName;
    out << "\n";
  }
  return out.str();
}

bool AttachSymbolisedStack(const std::string& dumpPath) {
  std::string text;
  {
    std::ifstream in(dumpPath, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  if (text.find(kSection) != std::string::npos) return false;
  const std::string stack = SymbolisedStack(text);
  if (stack.empty()) return false;
  const int fd = ::open(dumpPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const std::string add = std::string(kSection) + stack;
  const bool ok = ::write(fd, add.data(), add.size()) == static_cast<ssize_t>(add.size());
  ::close(fd);
  return ok;
}

}  // namespace tarvox

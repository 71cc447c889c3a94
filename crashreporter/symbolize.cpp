#include "symbolize.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <sys/stat.h>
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

using Frame = DumpFrame;
using Module = DumpModule;

}  // namespace

void ParseDump(const std::string& text, std::vector<DumpFrame>& frames,
               std::vector<DumpModule>& modules) {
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
    if (frames.size() > kMaxDumpFrames || modules.size() > kMaxDumpModules) break;
  }
}

namespace {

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

// A module file of the dump, opened only when it is a regular file: a path in
// a dump must never make the reporter read a device or wait on a pipe.
int OpenModuleFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A function's name as the debug information gives it, following an inlined
// copy to its origin; demangled.
std::string DieName(Dwarf_Die* die) {
  Dwarf_Attribute attr;
  for (const int at : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name}) {
    if (dwarf_attr_integrate(die, static_cast<unsigned>(at), &attr) != nullptr) {
      if (const char* linkage = dwarf_formstring(&attr)) return Demangle(linkage);
    }
  }
  const char* name = dwarf_diename(die);
  return name != nullptr ? std::string(name) : std::string("??");
}

// The frames the compiler folded into the one at `pc`, innermost first, each
// with the source line it stands at; `outerFile`/`outerLine` become the call
// site in the function that holds them.
struct InlinedFrame {
  std::string name;
  std::string file;
  int line = 0;
};
std::vector<InlinedFrame> InlinedAt(Dwfl_Module* mod, GElf_Addr pc, std::string& file, int& line) {
  std::vector<InlinedFrame> out;
  Dwarf_Addr bias = 0;
  Dwarf_Die* cu = dwfl_module_addrdie(mod, pc, &bias);
  if (cu == nullptr) return out;
  Dwarf_Die* scopes = nullptr;
  const int n = dwarf_getscopes(cu, pc - bias, &scopes);
  Dwarf_Files* files = nullptr;
  size_t fileCount = 0;
  const bool haveFiles = dwarf_getsrcfiles(cu, &files, &fileCount) == 0;
  for (int i = 0; i < n; ++i) {
    if (dwarf_tag(&scopes[i]) != DW_TAG_inlined_subroutine) continue;
    out.push_back({DieName(&scopes[i]), file, line});
    Dwarf_Attribute attr;
    Dwarf_Word value = 0;
    if (dwarf_attr(&scopes[i], DW_AT_call_line, &attr) != nullptr &&
        dwarf_formudata(&attr, &value) == 0)
      line = static_cast<int>(value);
    if (haveFiles && dwarf_attr(&scopes[i], DW_AT_call_file, &attr) != nullptr &&
        dwarf_formudata(&attr, &value) == 0 && value < fileCount) {
      if (const char* f = dwarf_filesrc(files, value, nullptr, nullptr)) file = f;
    }
  }
  std::free(scopes);
  return out;
}

}  // namespace

void ClearSymbolServerEnvironment() {
  // Naming frames must never reach the network: libdw asks a debuginfod
  // server for missing debug information when these name one.
  for (const char* name : {"DEBUGINFOD_URLS", "DEBUGINFOD_CACHE_PATH", "DEBUGINFOD_PROGRESS",
                           "DEBUGINFOD_VERBOSE", "DEBUGINFOD_RETRY_LIMIT", "DEBUGINFOD_TIMEOUT",
                           "DEBUGINFOD_MAXSIZE", "DEBUGINFOD_MAXTIME", "DEBUGINFOD_HEADERS_FILE"})
    ::unsetenv(name);
}

std::string SymbolisedStack(const std::string& dumpText) {
  ClearSymbolServerEnvironment();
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
    const int fd = OpenModuleFile(m.path);
    if (fd < 0) continue;
    Dwfl_Module* mod = dwfl_report_elf(dwfl.get(), m.path.c_str(), m.path.c_str(), fd,
                                       static_cast<GElf_Addr>(m.base), true);
    if (mod == nullptr) {
      ::close(fd);  // consumed only on success
      continue;
    }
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
    const char* modName =
        dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::string inModule = modName ? std::string(" in ") + modName : std::string();
    std::string file;
    int lineNo = 0;
    if (Dwfl_Line* line = dwfl_module_getsrc(mod, pc)) {
      if (const char* src = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr))
        file = src;
    }
    auto where = [](const std::string& f, int l) {
      return f.empty() ? std::string() : " (" + f + ":" + std::to_string(l) + ")";
    };
    // Release builds fold small functions into their callers: each folded
    // one is named too, innermost first, at the same address.
    bool first = true;
    for (const InlinedFrame& in : InlinedAt(mod, pc, file, lineNo)) {
      if (!first) out << "  #" << i << " 0x" << std::hex << frames[i].pc << std::dec;
      out << " " << in.name << where(in.file, in.line) << " (inlined)" << inModule << "\n";
      first = false;
    }
    if (!first) out << "  #" << i << " 0x" << std::hex << frames[i].pc << std::dec;
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* name = dwfl_module_addrinfo(mod, pc, &offset, &sym, nullptr, nullptr, nullptr);
    out << " " << (name ? Demangle(name) : std::string("??"));
    if (name) out << "+0x" << std::hex << offset << std::dec;
    out << where(file, lineNo) << inModule << "\n";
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

/*
 * Implements the Platform interface with system calls, each doing its work afresh. Adapter queries
 * and connection names read a new AdapterTableBuffer on every call. The two watchers are returned
 * only when they came up, and are nullptr otherwise. Program starts go through winspawn's launch
 * planning. OpenUrl checks its target with IsOpenableWindowsTarget before the shell sees it.
 * ReadWindowsVersion fills the WindowsVersion that SystemDescription formats. Autorun uses the
 * Run-key helpers with the keys and program path given at construction.
 */
#include "platform/windows/winplatform.h"

#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cstdint>

#include "core/log.h"
#include "core/systemfiles.h"
#include "core/windows/widetext.h"
#include "platform/windows/ipwatch.h"
#include "platform/windows/power.h"
#include "platform/windows/winadapters.h"
#include "platform/windows/winspawn.h"

namespace tarvox {
namespace {

// Only the characters of s are lowered, so suffix must already be lower case, as every extension
// passed below is.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

// As with EndsWithNoCase, prefix must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Requires a drive letter, a colon, a slash of either kind and at least one more character. "C:\"
// alone fails and "C:\a.txt" passes. UNC and relative paths fail.
bool IsDrivePath(std::string_view p) {
  return p.size() > 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
         (p[2] == '\\' || p[2] == '/');
}

}  // namespace

// http and https targets are judged by IsOpenableTarget alone and skip every check below.
bool IsOpenableWindowsTarget(std::string_view target) {
  if (StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://"))
    return IsOpenableTarget(target);
  // A control character or DEL anywhere in the target gets it refused.
  for (char c : target)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  std::string_view path = target;
  if (StartsWithNoCase(path, "file:///")) path.remove_prefix(8);
  if (!IsDrivePath(path)) return false;  // also no \\host\share
  // The extension match ignores case, so "README.TXT" passes. Any other ending, such as .exe or
  // .bat, is refused.
  for (std::string_view ext : {".log", ".txt", ".ini", ".htm", ".html", ".chm"})
    if (EndsWithNoCase(path, ext)) return true;
  return false;
}

// RtlGetVersion is looked up in ntdll at run time. If it is missing or fails, the default
// WindowsVersion is returned with known false, and nothing is logged.
WindowsVersion ReadWindowsVersion() {
  WindowsVersion v;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                   reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                             : nullptr;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // A nonzero status from RtlGetVersion is a failure.
  if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) return v;
  // GetNativeSystemInfo reports the machine's own architecture even to a 32-bit process running on
  // a 64-bit system, which is what system64Bit needs.
  SYSTEM_INFO sys{};
  ::GetNativeSystemInfo(&sys);
  const char* fn = "CTarvoxAssistDlg::SystemDescription";
  // Each field is logged at debug level, in hex and in decimal.
  WriteLog(0, kLogDebug, "%s: dwMajorVersion: %08lx %lu", fn, info.dwMajorVersion, info.dwMajorVersion);
  WriteLog(0, kLogDebug, "%s: dwMinorVersion: %08lx %lu", fn, info.dwMinorVersion, info.dwMinorVersion);
  WriteLog(0, kLogDebug, "%s: dwBuildNumber: %08lx %lu", fn, info.dwBuildNumber, info.dwBuildNumber);
  WriteLog(0, kLogDebug, "%s: dwPlatformID: %08lx %lu", fn, info.dwPlatformId, info.dwPlatformId);
  WriteLog(0, kLogDebug, "%s: szCSDVersion: %s", fn, Narrow(info.szCSDVersion).c_str());
  WriteLog(0, kLogDebug, "%s: wServicePackMajor: %04x %u", fn, info.wServicePackMajor, info.wServicePackMajor);
  WriteLog(0, kLogDebug, "%s: wServicePackMinor: %04x %u", fn, info.wServicePackMinor, info.wServicePackMinor);
  WriteLog(0, kLogDebug, "%s: wSuitMask: %04x %u", fn, info.wSuiteMask, info.wSuiteMask);
  WriteLog(0, kLogDebug, "%s: wProductType: %02x %u", fn, info.wProductType, info.wProductType);
  WriteLog(0, kLogDebug, "%s: wProcessorArchitecture: %02x %u", fn, sys.wProcessorArchitecture,
           sys.wProcessorArchitecture);
  v.known = true;
  v.major = info.dwMajorVersion;
  v.minor = info.dwMinorVersion;
  v.platformId = info.dwPlatformId;
  v.productType = info.wProductType;
  // x64Processor holds only for AMD64, while system64Bit also counts IA64 and ARM64.
  v.x64Processor = sys.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  v.serverR2 = ::GetSystemMetrics(SM_SERVERR2) != 0;
  v.system64Bit = sys.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                  sys.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
                  sys.wProcessorArchitecture == 12 /* ARM64 */;
  return v;
}

WindowsPlatform::WindowsPlatform(WindowsPlatformOptions options) : m_options(std::move(options)) {}

std::vector<Adapter> WindowsPlatform::GetAdapters() {
  // A fresh table on each call, so the list reflects the adapters at this moment. An unreadable
  // table gives nullptr and so an empty list.
  const AdapterTableBuffer table;
  return AdaptersFromTable(table.first(), m_options.includeVirtualAdapters);
}

std::unique_ptr<AddressWatch> WindowsPlatform::WatchAddresses() {
  // The constructor registers at once. When neither registration took, the caller gets nullptr
  // instead of a watch.
  auto watch = std::make_unique<IpHelperWatch>();
  if (!watch->valid()) return nullptr;  // logged by the watch
  return watch;
}

bool WindowsPlatform::FlushDnsCache() {
  // dnsapi.dll may be missing from a trimmed system: loaded when needed,
  // from the system folder only.
  HMODULE dnsapi = ::LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dnsapi == nullptr) {
    WriteLog(0, kLogDebug, "%s: dnsapi.dll not available", "FlushDnsCache");
    return false;
  }
  using FlushFn = BOOL(WINAPI*)();
  auto flush = reinterpret_cast<FlushFn>(reinterpret_cast<void*>(::GetProcAddress(dnsapi, "DnsFlushResolverCache")));
  // A missing export and a FALSE result both count as failure. The library is freed either way.
  const bool ok = flush != nullptr && flush() != FALSE;
  if (!ok) WriteLog(0, kLogDebug, "%s: DnsFlushResolverCache failed", "FlushDnsCache");
  ::FreeLibrary(dnsapi);
  return ok;
}

std::optional<std::string> WindowsPlatform::GetConnectionName(std::string_view adapterName) {
  // Read afresh, like GetAdapters, so a renamed connection is seen at once.
  const AdapterTableBuffer table;
  return FriendlyNameOf(table.first(), adapterName);
}

std::unique_ptr<PowerMonitor> WindowsPlatform::WatchPower(std::function<void(PowerEvent)> onEvent) {
  auto monitor = std::make_unique<WindowsPowerMonitor>(std::move(onEvent));
  // valid() is false only when no window was made. By then the monitor's thread has been joined or
  // was never started, so destroying the monitor here returns at once.
  if (!monitor->valid()) return nullptr;
  return monitor;
}

bool WindowsPlatform::OpenUrl(const std::string& target) {
  // A refused target is logged and never reaches the shell.
  if (!IsOpenableWindowsTarget(target)) {
    WriteLog(0, kLogError, "%s: refused to open '%s'", "OpenUrl", target.c_str());
    return false;
  }
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", Widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32. A value of 32 or less is an error code,
  // logged together with GetLastError.
  if (result > 32) {
    WriteLog(0, kLogDebug, "ShellExecure succeed!");
    return true;
  }
  WriteLog(0, kLogError, "ShellExecure fail,return value:%d", static_cast<int>(result));
  WriteLog(0, kLogError, "ShellExecure GetLastError:%d", static_cast<int>(::GetLastError()));
  return false;
}

bool WindowsPlatform::StartProgram(const std::vector<std::string>& argv) { return StartDetached(argv); }

ProgramRun WindowsPlatform::RunProgram(const std::vector<std::string>& argv, const RunLimits& limits) {
  return RunAndWait(argv, limits);
}

bool WindowsPlatform::SetAutoRun(bool on) {
  // A programPath from the options wins; an empty one means the running executable.
  const std::string program = m_options.programPath.empty() ? sys::ProgramPath() : m_options.programPath;
  return SetRunValue(m_options.runKeys, Widen(program), on);
}

std::optional<bool> WindowsPlatform::AutoRunEnabled() { return RunValueSet(m_options.runKeys); }

std::string WindowsPlatform::SystemDescription() { return DescribeWindowsVersion(ReadWindowsVersion()); }

std::optional<uint64_t> WindowsPlatform::FreeDiskBytes(const std::string& path) {
  ULARGE_INTEGER freeToCaller{};
  // Only the bytes free to the calling user are reported, which can be fewer than the disk's total
  // free bytes when quotas apply.
  if (!::GetDiskFreeSpaceExW(Widen(path).c_str(), &freeToCaller, nullptr, nullptr)) return std::nullopt;
  return freeToCaller.QuadPart;
}

// Passing -1 for both sizes asks the system to remove as many pages as it can from the working
// set.
void WindowsPlatform::TrimMemory() {
  ::SetProcessWorkingSetSize(::GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace tarvox

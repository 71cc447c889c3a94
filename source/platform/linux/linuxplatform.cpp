/*
 * Implements the Linux platform by delegating to helpers for rtnetlink, sysfs, D-Bus, autostart
 * files and process spawning. GetAdapters reads one interface snapshot, then passes it to
 * AssembleAdapters together with per-link hardware facts and service answers. Methods that need
 * the system bus open their own connection for the call and drop it on return, so no connection is
 * kept between calls. The atomic m_noBusLogged limits the missing-bus notice to one log line per
 * platform. Connection lookups map an adapter name back to a live interface through its GUID
 * before asking NetworkManager.
 */
#include "platform/linux/linuxplatform.h"

#include <malloc.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/inistore.h"
#include "core/log.h"
#include "platform/linux/adapterassembly.h"
#include "platform/linux/autostart.h"
#include "platform/linux/dbus.h"
#include "platform/linux/devicefacts.h"
#include "platform/linux/logindpower.h"
#include "platform/linux/netconfig.h"
#include "platform/linux/rtnetlink.h"
#include "platform/linux/spawn.h"
#include "platform/watchwait.h"

namespace tarvox {
namespace {

// Waits on an rtnetlink socket for address changes. Cancel may be called from another thread to
// wake a blocked WaitForChange through the cancel flag.
class NetlinkAddressWatch final : public AddressWatch {
 public:
  explicit NetlinkAddressWatch(UniqueFd socket) : m_socket(std::move(socket)) {}
  // Both descriptors must be open; WatchAddresses refuses the watch otherwise.
  bool valid() const { return m_socket.valid() && m_cancel.valid(); }

  WatchResult WaitForChange() override {
    // Returns once a burst of messages has been drained or the cancel flag fires.
    return WaitForBurst(m_socket.get(), m_cancel, [this] { return DrainNetlinkWatch(m_socket.get()); });
  }
  void Cancel() override { m_cancel.Signal(); }

 private:
  UniqueFd m_socket;
  CancelFlag m_cancel;
};

std::string ProgramPath() {
  std::vector<char> buf(4096);
  // readlink does not terminate the text, so one byte is held back and the length n builds the
  // string; a result of 0 or an error gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace

LinuxPlatform::LinuxPlatform(LinuxPlatformOptions options)
    : m_options(std::move(options)), m_wlan(m_options.systemBusAddress) {}

std::vector<Adapter> LinuxPlatform::GetAdapters() {
  NetSnapshot snapshot;
  if (!ReadNetSnapshot(snapshot)) {
    WriteLog(0, kLogError, "%s: cannot read the interface table.", "LinuxPlatform::GetAdapters");
    return {};
  }
  DeviceFactsReader facts(m_options.hwdbPath);

  // The services see PID 1's interfaces; in another namespace they would
  // answer for someone else's.
  const bool hostNamespace = InHostNetworkNamespace();
  dbus::Bus bus;
  if (hostNamespace) {
    std::string why;
    bus = dbus::Open(dbus::BusKind::System, m_options.systemBusAddress, &why);
    // exchange returns the old value, so only the first failure on this platform is logged.
    if (!bus && !m_noBusLogged.exchange(true))
      WriteLog(0, kLogInfo,
               "%s: no system bus (%s); DHCP flags and DNS servers come from the routes and "
               "resolv.conf.",
               "LinuxPlatform::GetAdapters", why.c_str());
  }
  // Keyed by interface index; empty when there is no bus.
  const std::map<int, uint32_t> resolvedDns = bus ? QueryResolvedDns(bus.get()) : std::map<int, uint32_t>{};

  AssemblyInputs in;
  in.snapshot = &snapshot;
  in.includeVirtual = m_options.includeVirtualAdapters;
  in.fallbackDns = FirstNameserverOfFiles(m_options.resolvConfPaths);
  // Both callbacks capture locals by reference, so they are valid only during AssembleAdapters
  // below.
  in.facts = [&](const NetLink& link) { return facts.Read(link.name); };
  in.services = [&](const NetLink& link) {
    LinkServices s;
    // NetworkManager's answer wins. The networkd state files are read only when it gives none, and
    // only in the host namespace, where the interface indices match.
    if (bus) s.dhcp = QueryNetworkManager(bus.get(), link.name).dhcp;
    if (!s.dhcp && hostNamespace) s.dhcp = NetworkdDhcp(m_options.networkdStateDir, link.index);
    if (auto it = resolvedDns.find(link.index); it != resolvedDns.end()) s.dns = it->second;
    return s;
  };
  return AssembleAdapters(in);
}

std::unique_ptr<AddressWatch> LinuxPlatform::WatchAddresses() {
  auto watch = std::make_unique<NetlinkAddressWatch>(OpenNetlinkWatch());
  if (!watch->valid()) {
    WriteLog(0, kLogError, "%s: cannot watch address changes.", "LinuxPlatform::WatchAddresses");
    return nullptr;
  }
  return watch;
}

bool LinuxPlatform::FlushDnsCache() {
  std::string why;
  dbus::Bus bus = dbus::Open(dbus::BusKind::System, m_options.systemBusAddress, &why);
  const bool ok = bus && FlushResolvedCaches(bus.get(), &why);
  if (ok) WriteLog(0, kLogDebug, "%s: resolver cache flushed.", "FlushDnsCache");
  else WriteLog(0, kLogDebug, "%s: nothing flushed (%s).", "FlushDnsCache", why.c_str());
  return ok;
}

std::optional<NmDevice> LinuxPlatform::ManagedDevice(std::string_view adapterName) {
  // The GUID is the text from the first '{' to the end. A name without one, or a process outside
  // the host namespace, has no managed device.
  const size_t brace = adapterName.find('{');
  if (brace == std::string_view::npos || !InHostNetworkNamespace()) return std::nullopt;
  const std::string_view guid = adapterName.substr(brace);
  NetSnapshot snapshot;
  if (!ReadNetSnapshot(snapshot)) return std::nullopt;
  for (const NetLink& link : snapshot.links) {
    if (AdapterGuidName(link.name) != guid) continue;
    std::string why;
    // The bus is opened only after a matching interface is found, and the first match decides.
    dbus::Bus bus = dbus::Open(dbus::BusKind::System, m_options.systemBusAddress, &why);
    if (!bus) return std::nullopt;
    return QueryNetworkManager(bus.get(), link.name);
  }
  return std::nullopt;
}

std::optional<std::string> LinuxPlatform::GetConnectionName(std::string_view adapterName) {
  const auto device = ManagedDevice(adapterName);
  if (!device || !device->connectionId) return std::nullopt;
  return CutText(*device->connectionId, kConnectionNameMax);
}

std::optional<std::string> LinuxPlatform::GetRepairConnection(std::string_view adapterName) {
  const auto device = ManagedDevice(adapterName);
  if (!device || !device->connectionUuid) return std::nullopt;
  return CutText(*device->connectionUuid, kConnectionNameMax);
}

std::unique_ptr<PowerMonitor> LinuxPlatform::WatchPower(std::function<void(PowerEvent)> onEvent) {
  return StartLogindPowerMonitor(m_options.systemBusAddress, std::move(onEvent));
}

bool LinuxPlatform::OpenUrl(const std::string& target) {
  if (!IsOpenableTarget(target)) {
    WriteLog(0, kLogError, "%s: refused to open '%s'.", "OpenUrl", target.c_str());
    return false;
  }
  std::string why;
  int error = 0;
  if (!SpawnDetached(m_options.opener, {target}, "OpenUrl", &why, &error)) {
    // The opener is the only way here: there is no second browser to try.
    WriteLog(0, kLogError, "ShellExecure fail,return value:%d", error);
    WriteLog(0, kLogError, "ShellExecure GetLastError:%d", error);
    WriteLog(0, kLogError, "%s: %s", "OpenUrl", why.c_str());
    return false;
  }
  WriteLog(0, kLogDebug, "ShellExecure succeed!");
  return true;
}

bool LinuxPlatform::StartProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::string why;
  // The first element is the program; the rest become its arguments.
  if (!SpawnDetached(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()),
                     "StartProgram", &why)) {
    WriteLog(0, kLogError, "%s: %s: %s", "StartProgram", argv.front().c_str(), why.c_str());
    return false;
  }
  return true;
}

ProgramRun LinuxPlatform::RunProgram(const std::vector<std::string>& argv,
                                     const RunLimits& limits) {
  ProgramRun run;
  if (argv.empty()) {
    run.why = "no program";
    return run;
  }
  run = RunAndWait(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), limits,
                   "RunProgram");
  // Only a failure to start is logged; a program that started and then failed is left for the
  // caller to judge through run.
  if (!run.started)
    WriteLog(0, kLogError, "%s: %s: %s", "RunProgram", argv.front().c_str(), run.why.c_str());
  return run;
}

std::string LinuxPlatform::userAutostartDir() const {
  return m_options.autostartDir.empty() ? DefaultAutostartDir() : m_options.autostartDir;
}

std::vector<std::string> LinuxPlatform::systemAutostartDirs() const {
  // An explicit list, even an empty one, replaces the XDG lookup.
  return m_options.systemAutostartDirs.value_or(DefaultSystemAutostartDirs());
}

bool LinuxPlatform::SetAutoRun(bool on) {
  const std::string dir = userAutostartDir();
  if (on) {
    // Without a configured path, the entry points at this running executable.
    const std::string program =
        m_options.programPath.empty() ? ProgramPath() : m_options.programPath;
    return WriteAutostartEntry(dir, program);
  }
  // An entry for every user is only ever cleaned up, never written; without
  // the right to remove it, it stays, and AutoRunEnabled says so.
  for (const auto& systemDir : systemAutostartDirs()) RemoveAutostartEntry(systemDir);
  // Only the removal of the user entry decides the result, and an entry that is already missing
  // counts as success.
  return RemoveAutostartEntry(dir);
}

std::optional<bool> LinuxPlatform::AutoRunEnabled() {
  // Always has a value: with no entry anywhere, the answer is false.
  return AutostartActive(userAutostartDir(), systemAutostartDirs());
}

std::string LinuxPlatform::SystemDescription() {
  utsname u{};
  const bool kernel64 = ::uname(&u) == 0 && IsMachine64Bit(u.machine);
  // A 64-bit build implies a 64-bit system even when uname cannot tell.
  const bool system64 = kernel64 || sizeof(void*) == 8;
  std::string text;
  for (const auto& path : m_options.osReleasePaths)
    if (ReadFile(path, text)) break;
  const std::string description = DescribeOsRelease(text, system64);
  WriteLog(0, kLogDebug, "%s: %s (kernel %s %s)", "SystemDescription", description.c_str(),
           u.release, u.machine);
  return description;
}

std::optional<uint64_t> LinuxPlatform::FreeDiskBytes(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // Multiplies the blocks free to unprivileged users by the fragment size: 1000 blocks of 4096
  // bytes give 4,096,000 bytes.
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

// Asks glibc to hand free heap memory back to the system.
void LinuxPlatform::TrimMemory() { ::malloc_trim(0); }

}  // namespace tarvox

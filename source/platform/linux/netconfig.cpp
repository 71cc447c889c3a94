/*
 * Gathers IPv4 DNS and DHCP facts about the host's network services. Nameserver lookups scan
 * resolv.conf-style files, and NetworkdDhcp checks systemd-networkd's lease directory.
 * NetworkManager and systemd-resolved are queried over a caller-supplied sd-bus connection; each
 * query wraps its replies in dbus::Message and, on any failure, returns what it gathered so far.
 * InHostNetworkNamespace tells callers whether those services' interface indexes apply to this
 * process.
 */
#include "platform/linux/netconfig.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <fstream>
#include <sstream>

#include "platform/adapters.h"
#include "platform/linux/dbus.h"

namespace tarvox {
namespace {

constexpr char kNmService[] = "org.freedesktop.NetworkManager";
constexpr char kNmPath[] = "/org/freedesktop/NetworkManager";
constexpr char kNmIface[] = "org.freedesktop.NetworkManager";
constexpr char kNmDeviceIface[] = "org.freedesktop.NetworkManager.Device";
constexpr char kNmActiveIface[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kNmConnectionIface[] = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr char kResolvedService[] = "org.freedesktop.resolve1";
constexpr char kResolvedPath[] = "/org/freedesktop/resolve1";
constexpr char kResolvedIface[] = "org.freedesktop.resolve1.Manager";

// A missing or unreadable file yields an empty text, for which FirstNameserver returns 0, so
// FirstNameserverOfFiles moves on to the next path.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ipv4.method out of a connection's settings (a{sa{sv}}).
// The text values of a connection's settings, as "group.key".
std::map<std::string, std::string> SettingTexts(sd_bus_message* m) {
  std::map<std::string, std::string> out;
  // Only string-valued settings are kept and all others are skipped; a read error returns the
  // entries collected so far. E.g. group ipv4 holding method "auto" gives key "ipv4.method" with
  // value "auto".
  if (Systemd().sd_bus_message_enter_container(m, 'a', "{sa{sv}}") <= 0) return out;
  while (Systemd().sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
    const char* group = nullptr;
    if (Systemd().sd_bus_message_read(m, "s", &group) <= 0) return out;
    const std::string g = group;
    if (Systemd().sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return out;
    while (Systemd().sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (Systemd().sd_bus_message_read(m, "s", &key) <= 0) return out;
      const char* contents = nullptr;
      if (Systemd().sd_bus_message_peek_type(m, nullptr, &contents) > 0 && contents &&
          std::strcmp(contents, "s") == 0) {
        const char* value = nullptr;
        if (Systemd().sd_bus_message_read(m, "v", "s", &value) > 0 && value)
          out[g + "." + key] = value;
      } else if (Systemd().sd_bus_message_skip(m, "v") < 0) {
        return out;
      }
      Systemd().sd_bus_message_exit_container(m);
    }
    // Together with the exit above, this leaves the {sv} entry, then the group's a{sv} array, then
    // its {sa{sv}} entry, so the next turn starts at the next group.
    Systemd().sd_bus_message_exit_container(m);
    Systemd().sd_bus_message_exit_container(m);
  }
  return out;
}

}  // namespace

uint32_t FirstNameserver(std::string_view text) {
  const uint32_t stub53 = ParseIpv4("127.0.0.53");
  const uint32_t stub54 = ParseIpv4("127.0.0.54");
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key >> value) || key != "nameserver") continue;
    const uint32_t a = ParseIpv4(value);
    if (a != 0 && a != stub53 && a != stub54) return a;
  }
  return 0;
}

uint32_t FirstNameserverOfFiles(const std::vector<std::string>& paths) {
  // The first path yielding a nonzero address wins, so the order of paths is the order of
  // preference.
  for (const auto& p : paths)
    if (const uint32_t a = FirstNameserver(ReadFile(p))) return a;
  return 0;
}

// Answers only true or unknown, never false: true when stateDir/leases/<ifindex> exists, e.g.
// "S/leases/3" for stateDir "S" and index 3.
std::optional<bool> NetworkdDhcp(const std::string& stateDir, int ifindex) {
  struct stat st {};
  const std::string lease = stateDir + "/leases/" + std::to_string(ifindex);
  if (::stat(lease.c_str(), &st) == 0) return true;
  return std::nullopt;
}

// Follows the chain interface name to device, to active connection (its Id), to settings
// connection (ipv4.method, connection.uuid). A failed call or a "/" path, meaning none, returns
// the fields filled so far, so connectionId may be set while dhcp is empty.
NmDevice QueryNetworkManager(sd_bus* bus, const std::string& interfaceName) {
  NmDevice out;
  dbus::Error error;
  sd_bus_message* raw = nullptr;
  if (Systemd().sd_bus_call_method(bus, kNmService, kNmPath, kNmIface, "GetDeviceByIpIface",
                                   error.get(), &raw, "s", interfaceName.c_str()) < 0)
    return out;
  dbus::Message reply(raw);
  const char* device = nullptr;
  if (Systemd().sd_bus_message_read(reply.get(), "o", &device) <= 0 || !device) return out;

  const auto active = dbus::GetTextProperty(bus, kNmService, device, kNmDeviceIface,
                                            "ActiveConnection", "o", nullptr);
  if (!active || *active == "/") return out;
  out.connectionId =
      dbus::GetTextProperty(bus, kNmService, active->c_str(), kNmActiveIface, "Id", "s", nullptr);
  const auto connection = dbus::GetTextProperty(bus, kNmService, active->c_str(), kNmActiveIface,
                                                "Connection", "o", nullptr);
  if (!connection || *connection == "/") return out;

  dbus::Error settingsError;
  raw = nullptr;
  if (Systemd().sd_bus_call_method(bus, kNmService, connection->c_str(), kNmConnectionIface,
                                   "GetSettings", settingsError.get(), &raw, "") < 0)
    return out;
  dbus::Message settings(raw);
  const auto values = SettingTexts(settings.get());
  // Any other method, e.g. "manual", gives false; without an ipv4 group dhcp stays empty.
  if (const auto it = values.find("ipv4.method"); it != values.end()) out.dhcp = it->second == "auto";
  if (const auto it = values.find("connection.uuid"); it != values.end() && !it->second.empty())
    out.connectionUuid = it->second;
  return out;
}

std::map<int, uint32_t> QueryResolvedDns(sd_bus* bus) {
  std::map<int, uint32_t> out;
  dbus::Error error;
  sd_bus_message* raw = nullptr;
  if (Systemd().sd_bus_get_property(bus, kResolvedService, kResolvedPath, kResolvedIface, "DNS",
                                    error.get(), &raw, "a(iiay)") < 0)
    return out;
  dbus::Message reply(raw);
  if (Systemd().sd_bus_message_enter_container(reply.get(), 'a', "(iiay)") <= 0) return out;
  while (Systemd().sd_bus_message_enter_container(reply.get(), 'r', "iiay") > 0) {
    int32_t ifindex = 0, family = 0;
    const void* bytes = nullptr;
    size_t size = 0;
    if (Systemd().sd_bus_message_read(reply.get(), "ii", &ifindex, &family) <= 0 ||
        Systemd().sd_bus_message_read_array(reply.get(), 'y', &bytes, &size) < 0)
      break;
    // Only the first IPv4 server of each link is kept; entries with index 0 or below are skipped,
    // and the four bytes are copied as they appear in the message, with no byte-order change.
    if (family == AF_INET && size == 4 && ifindex > 0 && !out.count(ifindex)) {
      uint32_t a = 0;
      std::memcpy(&a, bytes, 4);
      out[ifindex] = a;
    }
    Systemd().sd_bus_message_exit_container(reply.get());
  }
  return out;
}

bool FlushResolvedCaches(sd_bus* bus, std::string* why) {
  dbus::Error error;
  sd_bus_message* raw = nullptr;
  const int r = Systemd().sd_bus_call_method(bus, kResolvedService, kResolvedPath, kResolvedIface,
                                             "FlushCaches", error.get(), &raw, "");
  // The reply is wrapped even on failure so whatever raw holds is released; why is written only on
  // failure and only when given.
  dbus::Message reply(raw);
  if (r < 0 && why) *why = error.describe(r);
  return r >= 0;
}

bool InHostNetworkNamespace() {
  struct stat self {}, init {};
  if (::stat("/proc/self/ns/net", &self) != 0 || ::stat("/proc/1/ns/net", &init) != 0)
    return true;  // cannot tell (no permission to look at PID 1): assume the usual case
  // Two namespaces are the same exactly when their /proc ns links report the same inode and
  // device.
  return self.st_ino == init.st_ino && self.st_dev == init.st_dev;
}

}  // namespace tarvox

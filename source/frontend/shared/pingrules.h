#pragma once

// The ping tool's rules every front end shares: the host roles, the target of
// a run, the remembered hosts, the range scan's next host, the activity
// square and the checks of a run's size and count. Free of any window.

#include <array>
#include <functional>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/login/hosts.h"
#include "net/ping.h"

namespace tarvox {

// The host roles the host box offers, in this order.
inline constexpr std::array<const char*, 5> kPingHostRoles = {"接入网关", "认证服务", "下载服务",
                                                              "Internet服务", "内容服务"};

// What each role stands for when a run starts (host names without a port).
struct PingRoleAddresses {
  std::string gateway;  // dotted; "0.0.0.0" while no address lookup found one
  std::string loginHost;
  std::string downloadHost;
  std::string publicWebHost;
  std::string mobileApiHost;
};

// The five roles on the network as the engine sees it now: the gateway
// (`gateway` in network order, 0 for none) and each server's host alone, its
// scheme and port dropped (an echo request knows neither).
PingRoleAddresses PingRolesOf(const HostState& hosts, uint32_t gateway);

// The address a run pings for the host text: a role's address, or the text
// itself.
std::string PingTargetOf(const std::string& hostText, const PingRoleAddresses& roles);

// The host box's entries from the remembered hosts: the old role names
// "云平台" and "网关" go, every role that is missing is appended.
std::vector<std::string> PingHostEntries(std::vector<std::string> remembered);

// The host text of a range scan at `octet`: a dotted address keeps its first
// three octets; any other text stays as typed.
std::string ScanHostText(const std::string& typed, int octet);

// The activity square's place on the line between the two icons: it moves
// by its step and turns back 5 pixels inside either end.
// How far inside either end the square turns back.
inline constexpr int kPingTurnInset = 5;
struct PingAnimation {
  int pos = 0;
  int step = 20;
};
PingAnimation NextPingAnimation(PingAnimation a, int lineStart, int lineEnd);

// What the ping window works with.
struct PingWindowServices {
  std::string profileIni;                    // "MRU" is kept here
  std::function<PingRoleAddresses()> roles;  // read when a run starts
  PingEnvironment environment;               // how the worker resolves names
  std::function<void()> beep;                // the system's beep when empty
};

class CProcess;
// The ping window's services over the running engine: the roles and the
// resolver's fallback from it, the remembered hosts in its profile.
PingWindowServices MakePingServices(CProcess& engine, const std::string& profileIni);

// The range scan of the "继续" button: from the last octet of the typed host,
// one run per address for the count (the hidden field, 1: the typed host
// once).
struct PingScan {
  int count = 1;
  int savedCount = 1;
  bool active = false;
  std::string host;
  int octet = 0;
  int end = 0;

  // Starts at the typed host.
  void Begin(const std::string& typed);
  // Ends it; the count comes back.
  void End();
  // After a run's end: the host of the next run, or nullopt once the scan
  // has reached its end address (the caller then ends it).
  std::optional<std::string> Advance();
  // The host text of the address the scan stands at.
  std::string CurrentHost() const { return ScanHostText(host, octet); }
};

// The refusal of a run's size and count (a catalogue text of the window's
// context, as written), or nullptr when they are fine.
const char* PingRunRefusal(int size, int count);

// The first address of a range scan and the octet it starts at, from what the
// user typed: the number after its last dot (0 when there is none).
int ScanStartOctet(const std::string& typed);

}  // namespace tarvox

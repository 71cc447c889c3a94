/*
 * Rules behind the ping window: resolving the role names of kPingHostRoles to addresses, the
 * remembered host list, scanning across the last octet of a dotted address, the bouncing animation
 * and the checks on size and count. PingScan keeps its state between Begin, Advance and End.
 * MakePingServices wires engine queries as lambdas that capture the engine by reference, so the
 * engine must outlive the services.
 */
#include "frontend/shared/pingrules.h"

#include <algorithm>
#include <cstdlib>

#include "core/catalogue.h"
#include "core/deploy.h"
#include "engine/login/process.h"
#include "net/ping.h"

namespace tarvox {
namespace {

constexpr int kTurnInset = kPingTurnInset;

// Four decimal octets, each 0 to 255 without a leading zero.
bool IsDottedAddress(const std::string& text) {
  int parts = 0;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('.', at), text.size());
    const std::string part = text.substr(at, end - at);
    // "0" passes but "01" fails; more than three characters fail before any conversion.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    // atoi is applied to at most three digits, so "256" is refused and nothing can overflow.
    if (std::atoi(part.c_str()) > 255) return false;
    ++parts;
    at = end + 1;
  }
  return parts == 4;
}

}  // namespace

PingRoleAddresses PingRolesOf(const HostState& hosts, uint32_t gateway) {
  return PingRoleAddresses{DottedIPv4(gateway), ServerHost(LoginHostNoPort(hosts)),
                           ServerHost(DownloadHost(hosts)), ServerHost(hosts.deploy.publicWebHost),
                           ServerHost(MobileApiHost(hosts))};
}

std::string PingTargetOf(const std::string& hostText, const PingRoleAddresses& roles) {
  // This order must match kPingHostRoles, since index i pairs a role name with its address.
  const std::array<const std::string*, kPingHostRoles.size()> addresses = {
      &roles.gateway, &roles.loginHost, &roles.downloadHost, &roles.publicWebHost,
      &roles.mobileApiHost};
  for (size_t i = 0; i < kPingHostRoles.size(); ++i) {
    if (hostText == kPingHostRoles[i]) return *addresses[i];
  }
  // Text that is not a role name is pinged as typed.
  return hostText;
}

std::vector<std::string> PingHostEntries(std::vector<std::string> remembered) {
  // Drops the two literal entries, then appends each missing role once after the remembered hosts,
  // which keep their order.
  std::erase_if(remembered, [](const std::string& h) { return h == "云平台" || h == "网关"; });
  for (const char* role : kPingHostRoles) {
    if (std::find(remembered.begin(), remembered.end(), role) == remembered.end()) {
      remembered.emplace_back(role);
    }
  }
  return remembered;
}

std::string ScanHostText(const std::string& typed, int octet) {
  if (!IsDottedAddress(typed)) return typed;
  return typed.substr(0, typed.rfind('.') + 1) + std::to_string(octet);
}

PingAnimation NextPingAnimation(PingAnimation a, int lineStart, int lineEnd) {
  const int low = lineStart + kTurnInset;
  const int high = lineEnd - kTurnInset;
  // The position is clamped to [lineStart+inset, lineEnd−inset] and the step flips sign at each
  // bound. With high 90 and step 5, pos 88 becomes 90 and the step becomes −5.
  a.pos += a.step;
  if (a.pos >= high) {
    a.pos = high;
    a.step = -std::abs(a.step);
  } else if (a.pos <= low) {
    a.pos = low;
    a.step = std::abs(a.step);
  }
  return a;
}

const char* PingRunRefusal(int size, int count) {
  // Size 0 is allowed, but the count must be at least 1.
  if (size < 0) return TARVOX_TEXT("TarvoxAssist", "Ping包大小不能小于0!");
  if (size > kPingSizeMax) return TARVOX_TEXT("TarvoxAssist", "Ping包大小不能大于32767!");
  if (count <= 0) return TARVOX_TEXT("TarvoxAssist", "Ping次数必须大于0!");
  if (count > kPingCountMax) return TARVOX_TEXT("TarvoxAssist", "Ping次数不能大于32767!");
  return nullptr;
}

void PingScan::Begin(const std::string& typed) {
  host = typed;
  octet = ScanStartOctet(typed);
  savedCount = count;
  end = octet + count;
  active = true;
}

void PingScan::End() {
  active = false;
  count = savedCount;
}

std::optional<std::string> PingScan::Advance() {
  ++octet;
  if (octet >= end) return std::nullopt;
  --count;
  return ScanHostText(host, octet);
}

int ScanStartOctet(const std::string& typed) {
  const size_t dot = typed.rfind('.');
  // Without a dot the whole text is converted; non-numeric text gives 0.
  return std::atoi(typed.c_str() + (dot == std::string::npos ? 0 : dot + 1));
}

PingWindowServices MakePingServices(CProcess& engine, const std::string& profileIni) {
  PingWindowServices services;
  services.profileIni = profileIni;
  services.roles = [&engine] {
    return PingRolesOf(engine.Hosts(), engine.Snapshot().address.gateway);
  };
  services.environment.dnsServer = [&engine] {
    const uint32_t dns = engine.Snapshot().address.dns;
    // A DNS address of zero gives an empty string.
    return dns != 0 ? DottedIPv4(dns) : std::string();
  };
  services.environment.onFallback = [&engine] { engine.SetFallback(); };
  return services;
}

}  // namespace tarvox

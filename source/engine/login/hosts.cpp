/*
 * Works out whether a redirect or login page leads to a Tarvox portal or to the gateway's login,
 * and chooses the server each kind of request goes to from a HostState snapshot. When no Location
 * header is given, ExtractFirstAddress gives both redirect checks an address taken from the page.
 * ParsePortalRedirect fills the PortalValues fields that PortalNasHost and LoginHost read later.
 * Host choice depends on netType and lastNetType, the fallback flag, the cloud value and
 * cloudMode.
 */
#include "engine/login/hosts.h"

#include <cstdlib>

#include "core/inistore.h"

namespace tarvox {
namespace {

bool Contains(std::string_view s, std::string_view what) {
  return s.find(what) != std::string_view::npos;
}

// Letters plus the six characters between 'Z' and 'a' that the class a-zA-z
// also takes.
bool IsSchemeChar(char c) { return c >= 'A' && c <= 'z'; }

// Drops leading CR/LF only. If the page has no "<html", the rest of the body is searched as it is.
std::string_view PageStart(std::string_view body) {
  while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
  if (const size_t html = body.find("<html"); html != std::string_view::npos)
    body.remove_prefix(html);
  return body;
}

}  // namespace

std::string ExtractFirstAddress(std::string_view body, size_t maxLen) {
  body = PageStart(body);
  size_t from = 0;
  for (;;) {
    const size_t sep = body.find("://", from);
    if (sep == std::string_view::npos) return {};
    size_t start = sep;
    while (start > 0 && IsSchemeChar(body[start - 1])) --start;
    if (start < sep) {
      size_t end = body.find('\'', sep + 3);
      if (end == std::string_view::npos) end = body.size();
      return std::string(body.substr(start, std::min(end - start, maxLen)));
    }
    from = sep + 1;
  }
}

// A non-empty Location always decides. If it lacks "/tportal/", the result is false even when the
// body would qualify.
bool ParsePortalRedirect(std::string_view location, std::string_view body, PortalValues& pv) {
  std::string candidate;
  if (!location.empty()) {
    if (!Contains(location, "/tportal/")) return false;
    candidate = std::string(location.substr(0, 1023));
  } else if (!body.empty()) {
    std::string first = ExtractFirstAddress(body, 1023);
    if (Contains(first, "/tportal/")) {
      // An address taken from the page also stops at its first double quote, e.g. at the closing
      // quote of an href attribute.
      if (const size_t quote = first.find('"'); quote != std::string::npos) first.resize(quote);
      candidate = first;
    }
  }
  if (candidate.empty()) return false;

  const size_t scheme = candidate.find("://");
  const size_t portal = candidate.find("/tportal/");
  // The third test keeps the length below from underflowing when "/tportal/" appears before the
  // end of "://".
  if (scheme == std::string::npos || portal == std::string::npos || portal < scheme + 3)
    return false;
  const std::string nasHost = candidate.substr(scheme + 3, portal - scheme - 3);
  // Later requests go to this host: only a plain host[:port] is taken.
  if (nasHost.empty() || nasHost.size() > PortalValues::kNasHost || !IsValidHostPort(nasHost))
    return false;
  // nasHost is stored before the query is read, so an address without '?' still returns true with
  // only nasHost changed.
  pv.nasHost = CutText(nasHost, PortalValues::kNasHost);

  const size_t q = candidate.find('?');
  if (q == std::string::npos) return true;

  // The values are parsed into locals first. Only non-empty ones reach pv, so "ssid=" leaves
  // pv.ssid as it was.
  std::string wlanuserip, wlanacname, wlanacip, wlanusermac, wlanapmac, vlan, ssid;
  struct Known {
    const char* name;
    std::string* field;
    size_t max;
  };
  const Known known[] = {
      {"wlanuserip", &wlanuserip, PortalValues::kUserIp},
      {"wlanacname", &wlanacname, PortalValues::kNasName},
      {"wlanacip", &wlanacip, PortalValues::kAcIp},
      {"wlanusermac", &wlanusermac, 30},
      {"wlanapmac", &wlanapmac, PortalValues::kApMac},
      {"vlan", &vlan, PortalValues::kVlanDigits},
      {"ssid", &ssid, PortalValues::kSsid},
  };

  // Tokens as strtok cuts them: leading separators skipped; after a token
  // without a name, the next one runs to a blank instead of '&' (once).
  const std::string_view query = std::string_view(candidate).substr(q + 1);
  size_t pos = 0;
  char sep = '&';
  // Trace of "foo&ssid=a b&vlan=3": "foo" has no '=', so the next token runs to the blank and
  // gives "ssid=a". The next token, "b", has no '=' either, so "vlan=3" runs to the end.
  while (pos < query.size()) {
    while (pos < query.size() && query[pos] == sep) ++pos;
    if (pos >= query.size()) break;
    size_t end = query.find(sep, pos);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view token = query.substr(pos, end - pos);
    // At the end of the query, pos stays at size() so the loop ends.
    pos = end < query.size() ? end + 1 : end;
    sep = '&';
    const size_t eq = token.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      sep = ' ';
      continue;
    }
    const std::string_view name = token.substr(0, eq);
    const std::string_view value = token.substr(eq + 1);
    for (const auto& k : known) {
      // A name that repeats overwrites the earlier value, so the last occurrence wins.
      if (name == k.name) *k.field = CutText(value, k.max);
    }
  }
  if (!wlanacname.empty()) pv.nasName = wlanacname;
  if (!wlanuserip.empty()) pv.userIp = wlanuserip;
  if (!ssid.empty()) pv.ssid = ssid;
  if (!wlanacip.empty()) pv.acIp = wlanacip;
  // strtol reads only leading digits: "12ab" gives 12, and a value with no digits gives 0.
  if (!vlan.empty()) pv.vlan = static_cast<int32_t>(std::strtol(vlan.c_str(), nullptr, 10));
  if (!wlanapmac.empty()) pv.apMac = wlanapmac;
  return true;
}

bool IsWifiDogRedirect(std::string_view location, std::string_view body) {
  // Any of the three gateway markers answers from the Location alone, as long as it also holds
  // "://". A Location with none of the markers and no "/tportal/" falls through to the body.
  if (!location.empty()) {
    if (Contains(location, "/api/login/") || Contains(location, ":8062/redirect") ||
        Contains(location, "&gw_port=8060&"))
      return Contains(location, "://");
    if (Contains(location, "/tportal/")) return false;
  }
  if (body.empty()) return false;
  const std::string first = ExtractFirstAddress(body, 510);
  return Contains(first, ":8062/redirect") && Contains(first, "://");
}

bool IsWifiDogAuth(const HostState& s) { return s.netType == NetKind::Gateway; }
bool IsPortalAuth(const HostState& s) { return s.netType == NetKind::Portal; }
// A network that was a portal still counts as one while netType is anything but Gateway, e.g.
// Unknown after a portal.
bool IsPortalNet(const HostState& s) {
  return s.netType == NetKind::Portal ||
         (s.netType != NetKind::Gateway && s.lastNetType == NetKind::Portal);
}

// Priority: the DNS-probe address under fallback, then the probed name, then the configured portal
// server.
std::string PortalHost(const HostState& s) {
  if (s.fallback && !s.portal.hostAddress.empty()) return s.portal.hostAddress;
  if (!s.portal.hostName.empty()) return s.portal.hostName;
  return s.deploy.portalServer;
}

std::string PortalNasHost(const HostState& s) {
  return s.portal.nasHost.empty() ? PortalHost(s) : s.portal.nasHost;
}

std::string LoginHost(const HostState& s) {
  if (IsPortalNet(s)) return PortalNasHost(s);
  if (!s.cloud.empty()) return s.cloud;
  return s.cloudMode ? s.deploy.testLoginServer : s.deploy.loginServer;
}

// The port is cut only from a stored nasHost or cloud value. Hosts taken from the deploy settings
// keep whatever ServerHostPort returns.
std::string LoginHostNoPort(const HostState& s) {
  std::string host = ServerHostPort(LoginHost(s));
  const bool stored = IsPortalNet(s) ? !s.portal.nasHost.empty() : !s.cloud.empty();
  if (stored) {
    if (const size_t colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  }
  return host;
}

std::string DownloadHost(const HostState& s) {
  return IsPortalNet(s) ? s.deploy.portalServer : s.deploy.downloadServer;
}

std::string MobileApiHost(const HostState& s) {
  // The test API server is chosen only off a portal net when cloud is not the login server and
  // either cloud is the test login server or cloudMode is set.
  if (IsPortalNet(s) || s.cloud == s.deploy.loginServer ||
      (s.cloud != s.deploy.testLoginServer && !s.cloudMode))
    return s.deploy.mobileApiServer;
  return s.deploy.testMobileApiServer;
}

bool ReplaceDownloadHost(const HostState& s, std::string_view address, std::string& out) {
  if (!IsPortalNet(s)) return false;
  const std::string from = ServerHostPort(s.deploy.downloadServer);
  const size_t at = address.find(from);
  // The from.empty() test is needed because find of an empty string matches at 0. Only the first
  // occurrence is replaced.
  if (from.empty() || at == std::string_view::npos) return false;
  out = std::string(address.substr(0, at)) + ServerHostPort(DownloadHost(s)) +
        std::string(address.substr(at + from.size()));
  return true;
}

std::string DefaultCloudHost(const HostState& s) {
  return s.cloudMode ? s.deploy.testLoginServer : s.deploy.loginServer;
}

std::string CloudRequestHost(const HostState& s) {
  // Under fallback, only a cloud equal to the primary login server is swapped. Any other cloud
  // value is returned unchanged.
  if (s.fallback && s.cloud == s.deploy.loginServer) return s.deploy.loginServerFallback;
  return s.cloud;
}

std::string CheckPortalNetHost(const HostState& s) {
  return s.fallback ? s.deploy.loginServerFallback : s.deploy.loginServer;
}

std::string NetTestHost(const HostState& s) {
  return s.fallback ? s.deploy.netTestServerFallback : s.deploy.netTestServer;
}

}  // namespace tarvox

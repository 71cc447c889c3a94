#include "core/deploy.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/inistore.h"
#include "core/log.h"
#include "core/privatefile.h"

namespace tarvox {
namespace {

// An empty string passes, so callers check length separately.
bool AllOf(const std::string& s, const char* set) {
  return s.find_first_not_of(set) == std::string::npos;
}

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Rejects space, control bytes and bytes above '~'. Where char is signed, bytes of 0x80 and up are
// negative and fail the first test.
bool IsPrintableAscii(const std::string& s) {
  for (char c : s)
    if (c <= ' ' || c > '~') return false;
  return true;
}

std::mutex& DeployMutex() {
  // Never destroyed, so a call during static destruction still finds a live object.
  static auto* m = new std::mutex();
  return *m;
}
DeploySettings& Stored() {
  static auto* d = new DeploySettings();
  return *d;
}

}  // namespace

bool IsValidHostPort(const std::string& text) {
  if (text.empty() || text.size() > 253) return false;
  const size_t colon = text.find(':');
  // Without a colon, substr(0, npos) takes the whole text as the host.
  const std::string host = text.substr(0, colon);
  if (host.empty() ||
      !AllOf(host, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-."))
    return false;
  // Only the first colon splits: "a:1:2" gives port "1:2", which the digit check rejects. "a:" and
  // "a:0" fail, "a:65536" fails the range check, and "a:8060" passes.
  if (host.front() == '.' || host.front() == '-') return false;
  if (colon == std::string::npos) return true;
  const std::string port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5 || !AllOf(port, "0123456789")) return false;
  // At most five digits, so stoi cannot overflow here.
  const int p = std::stoi(port);
  return p >= 1 && p <= 65535;
}

namespace {
constexpr std::string_view kTlsScheme = "https://";
}  // namespace

bool IsTlsServer(const std::string& server) { return server.starts_with(kTlsScheme); }

std::string ServerHostPort(const std::string& server) {
  return IsTlsServer(server) ? server.substr(kTlsScheme.size()) : server;
}

std::string ServerHost(const std::string& server) {
  std::string host = ServerHostPort(server);
  if (const size_t colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  return host;
}

bool IsValidServer(const std::string& text) { return IsValidHostPort(ServerHostPort(text)); }

std::string ServerBaseUrl(const std::string& server) {
  return IsTlsServer(server) ? server : "http://" + server;
}

DeploySettings LoadDeploySettings(const std::string& path) {
  DeploySettings d;
  // A missing or unreadable file gives the defaults without any warning.
  if (path.empty() || ::access(path.c_str(), R_OK) != 0) return d;
  // One read, so every key below comes from the same file contents.
  const IniView ini = IniFile(path, IniFile::Links::FollowForReading).Snapshot();

  auto host = [&](const char* key, std::string& field) {
    // An absent key keeps its default. A present but empty value reaches IsValidServer, fails it
    // and is warned about.
    if (!ini.HasKey("Servers", key)) return;
    // bufSize 256 cuts the value to 255 bytes before it is checked.
    const std::string v = ini.GetString("Servers", key, "", 256);
    if (IsValidServer(v)) {
      field = v;
    } else {
      // Only the key name is logged, never the value.
      WriteLog(0, kLogWarn, "%s: [Servers] %s is not host[:port], default kept.",
               "LoadDeploySettings", key);
    }
  };
  host("LoginServer", d.loginServer);
  host("LoginServerFallback", d.loginServerFallback);
  host("TestLoginServer", d.testLoginServer);
  host("PortalServer", d.portalServer);
  host("DownloadServer", d.downloadServer);
  host("AppDownloadServer", d.appDownloadServer);
  host("ResourceServer", d.resourceServer);
  host("MobileApiServer", d.mobileApiServer);
  host("TestMobileApiServer", d.testMobileApiServer);
  host("MobileApiServerFallback", d.mobileApiServerFallback);
  host("NetTestServer", d.netTestServer);
  host("NetTestServerFallback", d.netTestServerFallback);
  host("PublicWebHost", d.publicWebHost);
  host("CrashReportServer", d.crashReportServer);
  // CaFile is taken without a form check, cut to 1023 bytes.
  if (ini.HasKey("Servers", "CaFile")) d.caFile = ini.GetString("Servers", "CaFile", "", 1024);
  if (ini.HasKey("Servers", "GatewayPort")) {
    // A non-numeric value parses to 0, which is out of range, so the default stays.
    const int port = ini.GetInt("Servers", "GatewayPort", 8060);
    if (port >= 1 && port <= 65535) d.gatewayPort = port;
  }

  // valid may be a lambda or a plain function such as IsPrintableAscii.
  auto key = [&](const char* name, std::string& field, size_t len, auto valid) {
    if (!ini.HasKey("Keys", name)) return;
    const std::string v = ini.GetString("Keys", name, "", 256);
    // Every required length is below 255, so a value cut by the 256-byte buffer still fails the
    // length test.
    if (v.size() == len && valid(v)) {
      field = v;
    } else {
      WriteLog(0, kLogWarn, "%s: [Keys] %s has the wrong form, default kept.",
               "LoadDeploySettings", name);
    }
  };
  key("PortalSignKey", d.portalSignKey, 32, [](const std::string& v) { return AllOf(v, kLowerHex); });
  key("StatSignKey", d.statSignKey, 24, [](const std::string& v) { return AllOf(v, kLowerHex); });
  key("GameSignKey", d.gameSignKey, 34, [](const std::string& v) { return AllOf(v, kBase64); });
  key("PortalDataKey", d.portalDataKey, 16, IsPrintableAscii);
  key("ScrambleKey", d.scrambleKey, 72, IsPrintableAscii);

  if (ini.HasKey("Site", "TestServiceCode")) {
    // Anything other than exactly seven digits silently keeps the default; no warning is written.
    const std::string v = ini.GetString("Site", "TestServiceCode", "", 16);
    if (v.size() == 7 && AllOf(v, "0123456789")) d.testServiceCode = v;
  }
  if (ini.HasKey("Site", "ApSignature")) {
    const std::string v = ini.GetString("Site", "ApSignature", "", 8);
    if (v.size() == 4 && AllOf(v, "0123456789abcdefABCDEF")) {
      // Each pair of hex digits becomes one byte: "0a1B" gives 0x0A and 0x1B.
      d.apSignature[0] = static_cast<unsigned char>(std::stoi(v.substr(0, 2), nullptr, 16));
      d.apSignature[1] = static_cast<unsigned char>(std::stoi(v.substr(2, 2), nullptr, 16));
    }
  }
  auto text = [&](const char* name, std::string& field) {
    // Taken unchecked and cut to 511 bytes; a present empty value replaces the default with an
    // empty string.
    if (ini.HasKey("Site", name)) field = ini.GetString("Site", name, "", 512);
  };
  text("OperatorNumber", d.operatorNumber);
  text("DefaultGateway", d.defaultGateway);
  text("HomePage", d.homePage);
  text("GameHelpPage", d.gameHelpPage);
  text("MakerLine", d.makerLine);
  text("AgreementPage", d.agreementPage);
  text("PrivacyPage", d.privacyPage);
  text("UpdatePublicKey", d.updatePublicKey);
  text("UpdatePackageKinds", d.updatePackageKinds);
  text("UpdatePackageInstaller", d.updatePackageInstaller);
  text("UpdatePackageSigner", d.updatePackageSigner);
  if (ini.HasKey("Site", "UpdateMaxBytes")) {
    const std::string v = ini.GetString("Site", "UpdateMaxBytes", "", 16);
    // Thirteen digits at most, so stoull cannot overflow. "0" is rejected and warned about.
    if (!v.empty() && v.size() <= 13 && AllOf(v, "0123456789") && std::stoull(v) > 0) {
      d.updateMaxBytes = std::stoull(v);
    } else {
      WriteLog(0, kLogWarn, "%s: [Site] UpdateMaxBytes is not a positive number, default kept.",
               "LoadDeploySettings");
    }
  }
  return d;
}

std::string FindDeployIni(const std::string& configDir, const std::string& programDir) {
  // Directories are joined without a separator, so they must end with one; an empty directory
  // skips its candidate.
  for (const std::string& p : {configDir.empty() ? std::string() : configDir + "deploy.ini",
                               programDir.empty() ? std::string() : programDir + "deploy.ini",
                               std::string(kSystemDeployIni)}) {
    if (p.empty() || ::access(p.c_str(), R_OK) != 0) continue;
    const std::string why = DeployFileRefusal(p);
    if (why.empty()) return p;
    // A refused file is logged once and the next candidate is tried.
    NoteFileProblemOnce("FindDeployIni", p, why + "; not read");
  }
  return {};
}

void SetDeploySettings(const DeploySettings& d) {
  std::scoped_lock lock(DeployMutex());
  Stored() = d;
}

DeploySettings GetDeploySettings() {
  std::scoped_lock lock(DeployMutex());
  // Returns a copy, so a later SetDeploySettings never changes what a caller already holds.
  return Stored();
}

}  // namespace tarvox

#pragma once

#include <cstdint>
#include <string>

namespace tarvox {

// Site values that differ per deployment: server hosts, keys, site numbers.
// Read from deploy.ini; every value has a compiled-in default. Keys are never
// written to the log.
struct DeploySettings {
  // [Servers]: host[:port], or https://host[:port] for a server that offers
  // TLS (reached with certificate and host checks).
  std::string loginServer = "login.tarvox.invalid";
  std::string loginServerFallback = "127.0.0.1";
  std::string testLoginServer = "test-login.tarvox.invalid";
  std::string portalServer = "portal.tarvox.invalid";
  std::string downloadServer = "download.tarvox.invalid";
  std::string appDownloadServer = "app.tarvox.invalid";
  std::string resourceServer = "res.tarvox.invalid";
  std::string mobileApiServer = "mobile.tarvox.invalid:8090";
  std::string testMobileApiServer = "test-mobile.tarvox.invalid:8090";
  std::string mobileApiServerFallback = "127.0.0.1";
  std::string netTestServer = "nettest.tarvox.invalid";
  std::string netTestServerFallback = "127.0.0.1";
  std::string publicWebHost = "www.tarvox.invalid";
  std::string crashReportServer = "crash.tarvox.invalid";
  int gatewayPort = 8060;
  // [Servers] CaFile: PEM file of the certificate authorities that https
  // servers are checked against, in place of the system's; empty: the system's.
  std::string caFile;

  // [Keys]
  std::string portalSignKey = "86b58e1d22115bd5c23a4877caf65451";  // 32 lower-case hex
  std::string statSignKey = "1fe81db59f0163972dd88374";            // 24 lower-case hex
  std::string gameSignKey = "8YI4WCmlfSWj5IXbe5bZOyqEb2Ihk7RA/c";  // 34 Base64 characters
  std::string portalDataKey = "qtoDDKmgEoFKQ4uW";                  // 16 key bytes
  std::string scrambleKey =                                         // 72 printable
      "2.T93wWX,L+bT]8uTO<-Zs0!|DXNQ8EDYxewq7an9.m8F2W|lpx_h]uv+:mf-KqT~ZXXAA(7";

  // [Site]
  std::string testServiceCode = "4395063";  // RunMode value that selects test mode
  unsigned char apSignature[2] = {0x5A, 0x1C};
  std::string operatorNumber = "400-000-0000";
  std::string defaultGateway = "10.1.0.1";
  std::string homePage = "http://download.tarvox.invalid/";
  std::string gameHelpPage = "http://download.tarvox.invalid/help/game.html";
  // The about box: the maker line under the version and the two agreement
  // pages its links open.
  std::string makerLine = "Tarvox Networks";
  std::string agreementPage = "http://download.tarvox.invalid/agreement.html";
  std::string privacyPage = "http://download.tarvox.invalid/privacy.html";

  // The site's P-256 public key (Base64 of the 65-byte uncompressed point)
  // that signs the manifest published beside each update package; empty:
  // updates are only announced and the download page is opened.
  std::string updatePublicKey = "";
  // The largest update package the client downloads, in bytes.
  uint64_t updateMaxBytes = uint64_t{256} << 20;
  // Package kinds this build installs, by file-name extension.
#ifdef _WIN32
  std::string updatePackageKinds = "msi";
#else
  std::string updatePackageKinds = "AppImage,deb";
#endif
  // The program (and its first arguments) a .deb is handed to; the package
  // path is appended as the last argument.
  std::string updatePackageInstaller = "/usr/bin/pkexec /usr/bin/apt-get install --yes";
  // Windows installer packages must also carry the publisher's Authenticode
  // signature from one of these certificates: SHA-256 fingerprints of their
  // DER, comma-separated (rotation), colons allowed. Empty: no .msi is
  // installed, whatever the system thinks of its signature.
  std::string updatePackageSigner = "";
};

// Reads the file over the defaults. A value of the wrong form (a host that is
// not host[:port], a key of the wrong length or alphabet) is ignored with a
// warning naming the key, never its value. A missing file gives the defaults.
DeploySettings LoadDeploySettings(const std::string& path);

inline constexpr char kSystemDeployIni[] = "/etc/tarvoxassist/deploy.ini";

// deploy.ini in the configuration folder, else beside the program, else
// /etc/tarvoxassist/deploy.ini; empty when none exists. A file that
// DeployFileRefusal refuses is skipped, and said once.
std::string FindDeployIni(const std::string& configDir, const std::string& programDir);

// Why the deploy.ini at `path` may not be read, or empty when it may: the
// file and the folder it lies in must belong to root or the effective user
// and be writable by nobody else.
std::string DeployFileRefusal(const std::string& path);

// host[:port] with a host of letters, digits, '-', '.', and a port 1-65535.
bool IsValidHostPort(const std::string& text);

// A [Servers] value: host[:port] or https://host[:port].
bool IsValidServer(const std::string& text);
// The start of every address on a server: "https://host[:port]" for a TLS
// server, "http://host[:port]" for a bare one.
std::string ServerBaseUrl(const std::string& server);
// The host[:port] of a server value.
std::string ServerHostPort(const std::string& server);
// The host alone of a server value (no scheme, no port): what a ping or a
// name lookup needs.
std::string ServerHost(const std::string& server);
// True for a value written as https://host[:port].
bool IsTlsServer(const std::string& server);

// Process-wide copy, set at start-up.
void SetDeploySettings(const DeploySettings& d);
DeploySettings GetDeploySettings();

}  // namespace tarvox

/*
 * Runs one check for a newer client. It builds the query body and URL from the login snapshot and
 * hosts, sends them through the process's side-request channel, reads the reply's envelope and its
 * nested data text, decides whether the offered package is newer and acceptable, and writes
 * UpdateConfig.ini for it. Version comparison, locale mapping and the file's text are helpers that
 * can also be called on their own. UpdateGuard keeps process-wide flags and version sets behind
 * one mutex, so one check and one install run at a time and each version installs at most once per
 * run.
 */
#include "engine/update/versioncheck.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

#include "core/encoding.h"
#include "core/json.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/privatefile.h"
#include "engine/login/process.h"

namespace tarvox {

namespace {

// Added by VersionQueryUrl only when the server's host part names no port.
constexpr int kVersionPort = 8090;
constexpr int kOsTypeLinuxClient = 3;

// Bytes 0x00 to 0x20 (space included) and DEL; used to keep file names and URLs to one unbroken
// token.
bool IsControlOrBlank(unsigned char c) { return c <= 0x20 || c == 0x7F; }

bool OnlyDigitsAndDots(std::string_view v) {
  if (v.empty() || v.front() == '.' || v.back() == '.') return false;
  for (const char c : v)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return v.find("..") == std::string_view::npos;
}

// Exactly 32 hex digits of either case; the cast keeps bytes above 0x7F from reaching
// std::isxdigit as negative values.
bool IsMd5Hex(std::string_view v) {
  if (v.size() != 32) return false;
  for (const char c : v)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Tries the exact member name first, then Member; anything that is not a number comes back as a
// default JsonNode, which the callers treat as missing.
JsonNode NumberMember(JsonNode object, const char* name) {
  JsonNode item = object.ExactMember(name);
  if (!item) item = object.Member(name);
  return item.IsNumber() ? item : JsonNode();
}

// JSON string escaping for the few values the query carries.
std::string JsonEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

namespace {

// Reads up to four dot-separated numbers from the front: "1.2.3" gives {1,2,3,0}; "1.2x.9" gives
// {1,2,0,0} because a group not followed by '.' ends the scan; and "v1" gives all zeros.
std::array<unsigned long long, 4> VersionParts(std::string_view versionName) {
  std::array<unsigned long long, 4> parts{};
  size_t at = 0;
  for (size_t i = 0; i < parts.size() && at <= versionName.size(); ++i) {
    unsigned long long n = 0;
    bool any = false;
    while (at < versionName.size() && versionName[at] >= '0' && versionName[at] <= '9') {
      // Digits are still consumed but stop accumulating once n reaches 10^9, so a long group
      // cannot overflow and at most its first ten digits count.
      if (n < 1000000000ULL) n = n * 10 + static_cast<unsigned>(versionName[at] - '0');
      ++at;
      any = true;
    }
    if (!any) break;
    parts[i] = n;
    if (at >= versionName.size() || versionName[at] != '.') break;
    ++at;
  }
  return parts;
}

}  // namespace

VersionOrder CompareVersions(std::string_view a, std::string_view b) {
  const auto pa = VersionParts(a);
  const auto pb = VersionParts(b);
  for (size_t i = 0; i < pa.size(); ++i) {
    if (pa[i] > pb[i]) return VersionOrder::Newer;
    if (pa[i] < pb[i]) return VersionOrder::Older;
  }
  return VersionOrder::Same;
}

VersionOrder CompareWithClientVersion(std::string_view versionName) {
  return CompareVersions(versionName, kClientVersion);
}

int LanguageIdForLocale(std::string_view locale) {
  // "ll_CC.charset@modifier": the language and the country decide.
  const size_t cut = locale.find_first_of(".@");
  // Without '.' or '@', cut is npos and substr keeps the whole locale as the name.
  const std::string_view name = locale.substr(0, cut);
  static constexpr struct {
    const char* name;
    int id;
  } kIds[] = {
      {"zh_CN", 2052}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_MO", 5124}, {"zh_SG", 4100},
      {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129},
      {"en_IE", 6153}, {"en_ZA", 7177}, {"en_IN", 16393}, {"en_SG", 18441}, {"de_DE", 1031},
      {"de_CH", 2055}, {"de_AT", 3079}, {"fr_FR", 1036}, {"fr_BE", 2060}, {"fr_CA", 3084},
      {"fr_CH", 4108}, {"es_ES", 3082}, {"es_MX", 2058}, {"it_IT", 1040}, {"ja_JP", 1041},
      {"ko_KR", 1042}, {"nl_NL", 1043}, {"pt_BR", 1046}, {"pt_PT", 2070}, {"ru_RU", 1049},
      {"pl_PL", 1045}, {"sv_SE", 1053}, {"tr_TR", 1055}, {"vi_VN", 1066}, {"th_TH", 1054},
  };
  // An exact "ll_CC" entry wins, so "zh_HK.UTF-8" takes its own id rather than the language
  // fallback.
  for (const auto& k : kIds)
    if (name == k.name) return k.id;
  // A language without a known country: its main country's id.
  static constexpr struct {
    const char* language;
    int id;
  } kLanguages[] = {{"zh", 2052}, {"en", 1033}, {"de", 1031}, {"fr", 1036}, {"es", 3082},
                    {"it", 1040}, {"ja", 1041}, {"ko", 1042}, {"nl", 1043}, {"pt", 2070},
                    {"ru", 1049}, {"pl", 1045}, {"sv", 1053}, {"tr", 1055}, {"vi", 1066},
                    {"th", 1054}};
  // Only the language before '_' is left: "de_LU" falls back to the "de" entry, while "C" or
  // "POSIX" match nothing and give 0.
  const std::string_view language = name.substr(0, name.find('_'));
  for (const auto& k : kLanguages)
    if (language == k.language) return k.id;
  return 0;
}

int LanguageIdFromEnvironment() {
  // The first variable with a non-empty value decides, even when its locale is unknown and gives
  // 0; the later variables are then not read.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LanguageIdForLocale(value);
  }
  return 0;
}

// Parses twice: the envelope must carry resultCode 0 and a data string within kVersionDataSize,
// and that string is parsed again as its own JSON text.
std::optional<VersionReply> ReadVersionReply(std::string_view body) {
  const JsonTree envelope = ParseJson(body);
  if (!envelope) return std::nullopt;
  int resultCode = -1;
  if (GetAttribute(envelope.get(), "resultCode", resultCode) != 0 || resultCode != 0)
    return std::nullopt;
  std::string dataText;
  if (GetAttribute(envelope.get(), "data", dataText, kVersionDataSize) != 0) return std::nullopt;
  const JsonTree data = ParseJson(dataText);
  if (!data) return std::nullopt;
  VersionReply r;
  // versionCode and versionDeployTime only have to be numbers; their values are not kept.
  if (!NumberMember(data.get(), "versionCode") || !NumberMember(data.get(), "versionDeployTime"))
    return std::nullopt;
  const JsonNode size = NumberMember(data.get(), "versionFileSize");
  const JsonNode must = NumberMember(data.get(), "isMust");
  if (!size || !must) return std::nullopt;
  // A size is a whole number of bytes that the file's %u can hold.
  const double bytes = size.Number();
  // The negated range test also refuses NaN, and the floor test refuses fractions: 1234.0 passes,
  // 1234.5 and -1 do not.
  if (!(bytes >= 0 && bytes <= 4294967295.0) || std::floor(bytes) != bytes) return std::nullopt;
  r.versionFileSize = static_cast<uint32_t>(bytes);
  // Any non-zero number counts as mandatory, 0.5 included.
  r.isMust = must.Number() != 0;
  // Each string member must be present and fit its capacity, or the whole reply is refused.
  if (GetAttribute(data.get(), "versionName", r.versionName, kVersionNameSize) != 0 ||
      GetAttribute(data.get(), "versionContent", r.versionContent, kVersionContentSize) != 0 ||
      GetAttribute(data.get(), "downloadUrl", r.downloadUrl, kDownloadUrlSize) != 0 ||
      GetAttribute(data.get(), "localDownloadUrl", r.localDownloadUrl, kDownloadUrlSize) != 0 ||
      GetAttribute(data.get(), "md5", r.md5, kPackageMd5Size) != 0)
    return std::nullopt;
  return r;
}

// stationSn is escaped inside the inner text and the inner text is escaped again as a string
// member, so a quote in the serial reaches the body as \\\".
std::string VersionQueryBody(const std::string& macColonLower, const std::string& gatewayId,
                             const std::string& stationSn) {
  // The data member is itself a JSON text inside a JSON string.
  const std::string inner = "{\"sn\":\"" + JsonEscape(stationSn) +
                            "\",\"osType\":" + std::to_string(kOsTypeLinuxClient) + "}";
  return "{\"token\":\"\",\"mac\":\"" + JsonEscape(macColonLower) + "\",\"gatewayId\":\"" +
         JsonEscape(gatewayId) + "\",\"data\":\"" + JsonEscape(inner) + "\"}";
}

// Keys come in a fixed order with one per line and values are written as given, so callers keep
// line breaks out of them, as DecideVersion does.
std::string FormatUpdateConfig(const UpdateDescription& d) {
  std::string s;
  s += "[UPDATE]\n";
  s += std::string("AppName=") + kAppName + "\n";
  s += "AppMustUpdate=" + std::to_string(d.mandatory ? 1 : 0) + "\n";
  s += "Version=" + d.version + "\n";
  s += "UpdateContent=" + d.content + "\n";
  s += "RunAfterDownload=" + d.fileName + "\n";
  s += "[COMMON]\n";
  s += "FileCount=1\n";
  s += "File1=" + d.fileName + "\n";
  s += "[CommonFile1]\n";
  s += "Name=" + d.fileName + "\n";
  s += "Size=" + std::to_string(d.size) + "\n";
  s += "URL=" + d.url + "\n";
  s += "CompressMethod=None\n";
  s += "Hash=" + d.md5 + "\n";
  return s;
}

bool WriteUpdateConfig(const std::string& path, const UpdateDescription& d) {
  FileProblem problem = FileProblem::None;
  if (!ReplacePrivateFile(path, FormatUpdateConfig(d), kPrivateFileMode, &problem)) {
    WriteLog(0, kLogWarn, "%s:fopen file fail", "ProcessCheckVersionResponse");
    return false;
  }
  return true;
}

// Splits on commas, blanks and semicolons and drops empty words: "AppImage, deb;;" gives
// {"AppImage", "deb"}; the appended comma flushes the last word.
std::vector<std::string> PackageKinds(const std::string& setting) {
  std::vector<std::string> kinds;
  std::string word;
  for (const char c : setting + ",") {
    if (c == ',' || c == ' ' || c == ';') {
      if (!word.empty()) kinds.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return kinds;
}

std::string PackageFileName(std::string_view url) {
  const size_t slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  for (const char c : name)
    if (IsControlOrBlank(static_cast<unsigned char>(c)) || c == '\\') return {};
  return std::string(name);
}

bool IsUsableUpdateUrl(std::string_view url) {
  if (!(url.starts_with("http://") || url.starts_with("https://"))) return false;
  for (const char c : url)
    if (IsControlOrBlank(static_cast<unsigned char>(c))) return false;
  return true;
}

// Steps in order: a version not newer ends as Newest; a kind not in `kinds` ends as Fail; an empty
// chosen URL or file name ends as Nothing with a log line; an unusable version, MD5 or URL ends as
// Fail; otherwise Update with the description filled in.
VersionDecision DecideVersion(const VersionReply& reply, EngineState state, const HostState& hosts,
                              const std::vector<std::string>& kinds) {
  static constexpr char kName[] = "ProcessCheckVersionResponse";
  VersionDecision out;
  if (CompareWithClientVersion(reply.versionName) != VersionOrder::Newer) {
    out.verdict = VersionVerdict::Newest;
    return out;
  }
  // The kind is judged on the URL a terminal would try first.
  const std::string& candidate =
      reply.localDownloadUrl.empty() ? reply.downloadUrl : reply.localDownloadUrl;
  const std::string candidateName = PackageFileName(candidate);
  // The kind is the text after the file name's last '.', matched exactly: "client-2.0.AppImage"
  // gives "AppImage", and "appimage" would not match it.
  const size_t dot = candidateName.rfind('.');
  bool kindAccepted = false;
  if (!candidate.empty() && dot != std::string::npos) {
    const std::string ext = candidateName.substr(dot + 1);
    for (const std::string& k : kinds) kindAccepted = kindAccepted || k == ext;
  }
  // Also taken when both URLs are empty or the name has no dot, since kindAccepted then stays
  // false.
  if (!kindAccepted) {
    out.verdict = VersionVerdict::Fail;
    return out;
  }
  // The local server is reachable only from inside the site.
  std::string url = (state == EngineState::Online && !reply.localDownloadUrl.empty())
                        ? reply.localDownloadUrl
                        : reply.downloadUrl;
  // Reached when the engine is not online and only the local URL was given: the kind was judged on
  // that URL, but here the empty download URL is chosen.
  if (url.empty()) {
    out.logText = std::string(kName) + ":szDownloadUrl null";
    return out;
  }
  std::string replaced;
  // When ReplaceDownloadHost succeeds, its result replaces the URL, so the file name and the
  // checks below apply to the rewritten URL.
  if (ReplaceDownloadHost(hosts, url, replaced)) url = replaced;
  const std::string fileName = PackageFileName(url);
  if (fileName.empty()) {
    out.logText = std::string(kName) + ":szFileName null";
    return out;
  }
  // Values that go into UpdateConfig.ini must keep to one line of their key.
  if (!OnlyDigitsAndDots(reply.versionName) || !IsMd5Hex(reply.md5) || !IsUsableUpdateUrl(url)) {
    out.verdict = VersionVerdict::Fail;
    out.logText = std::string(kName) + ": the reply's version, MD5 or URL is not usable";
    return out;
  }
  UpdateDescription& d = out.update;
  d.mandatory = reply.isMust;
  d.version = reply.versionName;
  d.content = reply.versionContent;
  // Line breaks become blanks so UpdateContent cannot start a new line in the file, and the text
  // is cut to 4095 bytes.
  for (char& c : d.content)
    if (c == '\r' || c == '\n') c = ' ';
  if (d.content.size() > kVersionContentSize - 1) d.content.resize(kVersionContentSize - 1);
  d.fileName = fileName;
  d.size = reply.versionFileSize;
  d.url = url;
  d.md5 = reply.md5;
  out.verdict = VersionVerdict::Update;
  return out;
}

// The fallback address is used only while hosts.fallback is set and the chosen server is the
// deployment's main mobile API server; a host part without ':' gets port 8090 appended.
std::string VersionQueryUrl(const HostState& hosts) {
  std::string server = MobileApiHost(hosts);
  if (hosts.fallback && server == hosts.deploy.mobileApiServer)
    server = hosts.deploy.mobileApiServerFallback;
  const std::string hostPort = ServerHostPort(server);
  std::string base = ServerBaseUrl(server);
  if (hostPort.find(':') == std::string::npos) base += ":" + std::to_string(kVersionPort);
  return base + "/cdnserver/appVersion/queryLatest.bin";
}

VersionDecision CheckVersion(CProcess& process, const std::string& updateConfigPath) {
  static constexpr char kTrace[] = "checkVersionUpdateAsync";
  VersionDecision none;
  const LoginSnapshot s = process.Snapshot();
  // An all-zero MAC means none is known yet; the check returns Nothing without sending anything.
  if (s.mac == std::array<unsigned char, 6>{}) return none;
  const HostState hosts = process.Hosts();

  ExchangeRequest req;
  req.url = VersionQueryUrl(hosts);
  req.post = true;
  req.body = VersionQueryBody(FormatMac(s.mac, MacStyle::LowerColons), s.gatewayId, s.stationSn);
  req.connectTimeoutMs = 4000;

  // The engine's request pattern: one exchange in flight at a time, and
  // none started once the engine stops (a stop cancels the one in flight);
  // then there is no result, which tells nothing.
  ExchangeResult result;
  // The result is read right after this call, so the callback has to have run by the time
  // RunSideRequest returns.
  process.RunSideRequest("CheckVersion", kTrace, " : SendRequest fail", req,
                         [&result](const ExchangeResult& r) { result = r; });
  if (result.failed) {
    WriteLog(0, kLogError, "%s: %u %s", "CheckVersionCallBack", result.error,
             result.errorText.c_str());
    // After an unresolved host name the process is switched to its fallback; VersionQueryUrl reads
    // hosts.fallback when it picks the next server.
    if (result.cause == TransportError::HostNotResolved) process.SetFallback();
    return none;
  }
  // A non-200 status gives Nothing, not Fail; only a 200 reply that cannot be read counts as a
  // failed check.
  if (result.status != 200) return none;

  VersionDecision out;
  const std::optional<VersionReply> reply = ReadVersionReply(result.body);
  if (!reply) {
    out.verdict = VersionVerdict::Fail;
    return out;
  }
  out = DecideVersion(*reply, s.state, hosts, PackageKinds(hosts.deploy.updatePackageKinds));
  if (!out.logText.empty()) WriteLog(0, kLogWarn, "%s", out.logText.c_str());
  // Update stands only when UpdateConfig.ini was written; otherwise it becomes Fail, so a caller
  // seeing Update can rely on the file.
  if (out.verdict == VersionVerdict::Update && !WriteUpdateConfig(updateConfigPath, out.update))
    out.verdict = VersionVerdict::Fail;
  return out;
}

namespace {
// The mutex and the state below are created on first use and never destroyed, so they stay usable
// during static destruction at exit.
std::mutex& GuardMutex() {
  static auto* m = new std::mutex();
  return *m;
}
// installed and offered hold version names seen in this process; only ResetForTests empties them.
struct GuardState {
  bool checking = false;
  bool installing = false;
  std::set<std::string> installed;
  std::set<std::string> offered;
};
GuardState& Guard() {
  static auto* g = new GuardState();
  return *g;
}
}  // namespace

// Pairs with EndCheck; every other caller gets false until EndCheck runs.
bool UpdateGuard::TryBeginCheck() {
  std::scoped_lock lock(GuardMutex());
  if (Guard().checking) return false;
  Guard().checking = true;
  return true;
}

void UpdateGuard::EndCheck() {
  std::scoped_lock lock(GuardMutex());
  Guard().checking = false;
}

// Refuses while another install runs or once this version was installed; a refused caller must not
// call EndInstall, which would clear the running install's flag.
bool UpdateGuard::TryBeginInstall(const std::string& version) {
  std::scoped_lock lock(GuardMutex());
  if (Guard().installing || Guard().installed.count(version) != 0) return false;
  Guard().installing = true;
  return true;
}

// Only a successful install records the version, so a failed one may be tried again in the same
// run.
void UpdateGuard::EndInstall(const std::string& version, bool installed) {
  std::scoped_lock lock(GuardMutex());
  Guard().installing = false;
  if (installed) Guard().installed.insert(version);
}

bool UpdateGuard::InstallRunning() {
  std::scoped_lock lock(GuardMutex());
  return Guard().installing;
}

bool UpdateGuard::InstalledThisRun(const std::string& version) {
  std::scoped_lock lock(GuardMutex());
  return Guard().installed.count(version) != 0;
}

bool UpdateGuard::OfferedThisRun(const std::string& version) {
  std::scoped_lock lock(GuardMutex());
  return Guard().offered.count(version) != 0;
}

void UpdateGuard::MarkOffered(const std::string& version) {
  std::scoped_lock lock(GuardMutex());
  Guard().offered.insert(version);
}

void UpdateGuard::ResetForTests() {
  std::scoped_lock lock(GuardMutex());
  Guard() = GuardState{};
}

}  // namespace tarvox

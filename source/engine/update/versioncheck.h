#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deploy.h"
#include "engine/engineio.h"
#include "engine/enginetypes.h"
#include "engine/login/hosts.h"

namespace tarvox {

class CProcess;

// Where a version stands against the client's own 1.1.4.6.
enum class VersionOrder { Older, Same, Newer };
// Up to four dot-separated decimal numbers, missing ones counting as 0; the
// first number that differs decides.
VersionOrder CompareWithClientVersion(std::string_view versionName);
// The same rule between any two versions: where `a` stands against `b`.
VersionOrder CompareVersions(std::string_view a, std::string_view b);

// The Windows language id of a POSIX locale name ("zh_HK.UTF-8" → 3076,
// "de_DE" → 1031), which names the LANGUAGE section of UpdateConfig.ini;
// 0 when the language is not known.
int LanguageIdForLocale(std::string_view locale);
// Of LC_ALL, LC_MESSAGES or LANG, the first that is set.
int LanguageIdFromEnvironment();

// Field capacities of the version reply (characters, with room for the NUL).
constexpr size_t kVersionNameSize = 32;
constexpr size_t kVersionContentSize = 4096;
constexpr size_t kDownloadUrlSize = 128;
constexpr size_t kPackageMd5Size = 64;
constexpr size_t kVersionDataSize = 1024;

// The latest version as the mobile API server describes it.
struct VersionReply {
  std::string versionName;
  std::string versionContent;  // UTF-8 release notes
  uint32_t versionFileSize = 0;
  std::string downloadUrl;
  std::string localDownloadUrl;
  std::string md5;
  bool isMust = false;
};

// The envelope and its data text with all nine members; nullopt when any is
// missing, of the wrong type or too long.
std::optional<VersionReply> ReadVersionReply(std::string_view body);

// The query's JSON text: token, mac, gatewayId and the data text (sn and
// osType 3) with its quotes escaped.
std::string VersionQueryBody(const std::string& macColonLower, const std::string& gatewayId,
                             const std::string& stationSn);

// What UpdateConfig.ini says about one package.
struct UpdateDescription {
  bool mandatory = false;
  std::string version;
  std::string content;   // CR and LF already blanks
  std::string fileName;  // a plain file name
  uint32_t size = 0;
  std::string url;
  std::string md5;
};

// The file's text, line by line in its fixed order.
std::string FormatUpdateConfig(const UpdateDescription& d);
// Writes the file as one of the client's private files, through a temporary
// file beside it and a rename, so a reader never sees half a file.
bool WriteUpdateConfig(const std::string& path, const UpdateDescription& d);

// The package kinds of a deployment ("AppImage,deb"): the accepted file-name
// extensions, matched exactly.
std::vector<std::string> PackageKinds(const std::string& setting);
// The part of a URL after its last '/', when it is a plain file name (no
// control bytes, no backslash, not "." or ".."); empty otherwise.
std::string PackageFileName(std::string_view url);
// True for an http(s) URL without control bytes or blanks.
bool IsUsableUpdateUrl(std::string_view url);

enum class VersionVerdict {
  Nothing,  // nothing to tell (logged only)
  Fail,     // MSG_VERSION_CHECK_FAIL
  Newest,   // MSG_VERSION_CHECK_NEWEST
  Update,   // UpdateConfig.ini describes a newer package
};

struct VersionDecision {
  VersionVerdict verdict = VersionVerdict::Nothing;
  UpdateDescription update;
  std::string logText;  // a level-4 line for Nothing and for refused values
};

// Decides on a read reply: the version, the package kind, the URL by state
// (the local URL only while online), and the values the file may hold.
VersionDecision DecideVersion(const VersionReply& reply, EngineState state, const HostState& hosts,
                              const std::vector<std::string>& kinds);

// One whole check, synchronously on the calling worker: the request through
// the engine's transport under the request lock, the reply, and
// UpdateConfig.ini at `updateConfigPath`. Nothing when the terminal MAC is
// unknown, the transport failed, the status was not 200 or the engine
// stopped (then nothing is sent, or the request in flight is cancelled).
VersionDecision CheckVersion(CProcess& process, const std::string& updateConfigPath);

// The mobile API server's URL for the current hosts (its fallback address
// after an unresolved host name; port 8090 unless the server names one).
std::string VersionQueryUrl(const HostState& hosts);

// One version check and one installer at a time in the process, and one
// install of a version per run.
class UpdateGuard {
 public:
  static bool TryBeginCheck();
  static void EndCheck();
  // False while an installer runs or once `version` was installed this run.
  static bool TryBeginInstall(const std::string& version);
  static void EndInstall(const std::string& version, bool installed);
  static bool InstallRunning();
  static bool InstalledThisRun(const std::string& version);
  // Offers of a version to the user, once per run for checks nobody asked for.
  static bool OfferedThisRun(const std::string& version);
  static void MarkOffered(const std::string& version);
  // Tests start each case from a fresh run.
  static void ResetForTests();
};

}  // namespace tarvox

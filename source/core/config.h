#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/credstore.h"
#include "core/deploy.h"
#include "core/inistore.h"

namespace tarvox {

constexpr char kParameters[] = "Parameters";

// CertFlag: 15 digit positions; the ten values in position order.
struct CertFlags {
  int autoStart = 0;     // 0: start with the system (settings page only)
  int autoCert = 0;      // 1: m_bAutoCert
  int autoMin = 0;       // 2: m_autoMin
  int flag3 = 0;         // 3, carried
  int flag4 = 0;         // 4, carried
  int flag5 = 0;         // 5 (mod 4), carried
  int heartbeat = 0;     // 6-7 (mod 100), carried
  int group8 = 0;        // 8-10 (mod 1000), carried
  int group11 = 0;       // 11-13 (mod 1000), carried
  int flag14 = 0;        // 14, carried
};
CertFlags ParseCertFlag(std::string_view text);
std::string FormatCertFlag(const CertFlags& f);

// ExtraFlag: 5 digit positions.
struct ExtraFlags {
  int first = 0;       // 0-1 (mod 100), seconds; no effect
  int memTrim = 0;     // 2-3 (mod 100), units of 30 s
  int MemTrimPeriodMs() const { return memTrim * 30000; }
};
ExtraFlags ParseExtraFlag(std::string_view text);

constexpr char kCertFlagDefault[] = "000110080300000";
constexpr char kCertFlagPageDefault[] = "100110080300000";
constexpr char kExtraFlagDefault[] = "15021";

// What ReadConfig found; the window and the engine apply it.
struct Settings {
  CertFlags cert;
  std::string packagePath;
  ExtraFlags extra;
  int clientType = 0;
  int runMode = 0;
  std::string cloudPlatform;
  bool savePwd = true;
  int debugLevel = 0;
  int logDays = 10;
  bool lowThresholdSwitch = true;
  int lowThresholdValue = -70;
  int signalCap = 10;
  int signal25Diff = 10;  // never read at start-up
  bool startMode = false;
  bool portalAuth = false;
  int wiredAuthMode = 1;
  bool cloudMode = false;  // test run mode
  int EffectiveLogLevel() const { return cloudMode ? 7 : debugLevel; }
};

// Reads the start-up keys of Config.ini in order, sets the log level, the
// retention and the signal rules it reads, and writes the configuration
// summary at level 7.
Settings ReadConfig(const IniFile& config, const DeploySettings& deploy);

int NormaliseWiredAuthMode(int mode);

// Password scrambling of the legacy LatestPassword value.
std::optional<std::string> ScramblePassword(std::string_view clear, std::string_view key);
std::optional<std::string> UnscramblePassword(std::string_view scrambled, std::string_view key);

// The remembered account and password.
struct Account {
  std::string userName;
  std::string password;
};
constexpr size_t kLatestUsernameSize = 20;
constexpr size_t kLatestPasswordSize = 20;
// LatestUsername comes back cut to 19 bytes, so the whole account name is
// kept beside it as well.
constexpr char kLatestUsernameWhole[] = "LatestUsernameFull";
constexpr size_t kLatestUsernameWholeSize = 256;

// The account last used: the whole name when LatestUsernameFull belongs to
// LatestUsername (an older client writes only the latter), else
// LatestUsername as read back.
std::string ReadLatestUsername(const IniFile& config);

// The remembered password of an account: under its whole name, else under
// the name cut as LatestUsername reads back, where older versions left it.
std::optional<std::string> LoadRememberedPassword(CredentialStore& store,
                                                  const std::string& userName);

// Reads the latest account and, when savePwd is set, the remembered password
// from the credential store. A legacy scrambled LatestPassword is moved into
// the store once (when savePwd is set) and blanked in Config.ini either way.
Account InitAccountList(IniFile& config, bool savePwd, CredentialStore& store,
                        const DeploySettings& deploy);

// The user's selections, written right before an authentication starts.
struct Selection {
  std::string userName;
  std::string password;
  bool savePwd = true;
  std::string adapterName;
  std::string serviceText;
  std::string gameFilterKey;
  // The password came from the environment or a file, not from the user's
  // typing: it is used, never remembered.
  bool passwordFromOutside = false;
};
// Writes LatestUsername (and the whole name beside it), LatestPassword
// (always empty: passwords live in the credential store), SavePwd,
// DefaultAdapter, DefaultService, DefaultGameFilter in that order. With
// savePwd the password goes to the store (unless it came from outside);
// without it the store forgets every password.
void SaveSelect(IniFile& config, const Selection& sel, CredentialStore& store);

}  // namespace tarvox

/*
 * Reads the client's settings from the ini file, decodes packed digit strings into flag fields,
 * and handles the remembered user name and password. ReadConfig takes one snapshot of the file,
 * parses the values, then pushes the log and signal settings into global setters. Passwords move
 * between the ini file, an older scrambled form and a credential store: InitAccountList moves the
 * old value into the store once and loads the stored password, and SaveSelect writes the user's
 * choices back.
 */
#include "core/config.h"

#include "core/base64.h"
#include "core/log.h"
#include "core/secureerase.h"
#include "core/signalrules.h"

namespace tarvox {
namespace {

// Position value after the padding rule: a missing position or a character
// below '0' (a byte of 0x80 and above counts as below, as a signed char
// would) is '0'.
int Digit(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const auto c = static_cast<signed char>(text[pos]);
  if (c < '0') return 0;
  // Characters above '9' are not clamped: 'A' gives 17, which the callers' modulo then reduces.
  return c - '0';
}

// Reads len positions as one decimal number and keeps its remainder; e.g. "1x" with length 2 gives
// 10 * 1 + 72 = 82.
int Group(std::string_view text, size_t pos, size_t len, int mod) {
  int v = 0;
  for (size_t i = 0; i < len; ++i) v = v * 10 + Digit(text, pos + i);
  return v % mod;
}

}  // namespace

// Each position of the flag text is one field; e.g. "110000" gives autoStart 1, autoCert 1 and
// autoMin 0, and with the later positions missing, heartbeat, group8 and group11 are all 0.
CertFlags ParseCertFlag(std::string_view t) {
  CertFlags f;
  f.autoStart = Digit(t, 0) % 2;
  f.autoCert = Digit(t, 1) % 2;
  f.autoMin = Digit(t, 2) % 2;
  f.flag3 = Digit(t, 3) % 2;
  f.flag4 = Digit(t, 4) % 2;
  f.flag5 = Digit(t, 5) % 4;
  f.heartbeat = Group(t, 6, 2, 100);
  f.group8 = Group(t, 8, 3, 1000);
  f.group11 = Group(t, 11, 3, 1000);
  f.flag14 = Digit(t, 14) % 2;
  return f;
}

// Writes the same 15 positions back, with heartbeat, group8 and group11 zero-padded to 2, 3 and 3
// digits; e.g. heartbeat 5 becomes "05".
std::string FormatCertFlag(const CertFlags& f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d%d%d%d%d%d%02u%03u%03u%d", f.autoStart, f.autoCert,
                f.autoMin, f.flag3, f.flag4, f.flag5, static_cast<unsigned>(f.heartbeat),
                static_cast<unsigned>(f.group8), static_cast<unsigned>(f.group11), f.flag14);
  return buf;
}

ExtraFlags ParseExtraFlag(std::string_view t) {
  ExtraFlags e;
  // Two two-digit fields; e.g. "0530" gives first 5 and memTrim 30.
  e.first = Group(t, 0, 2, 100);
  e.memTrim = Group(t, 2, 2, 100);
  return e;
}

// Only 1 (common line) and 2 (game line) mean anything; the rest is the
// common line, negative values included.
int NormaliseWiredAuthMode(int mode) { return mode == 2 ? 2 : 1; }

Settings ReadConfig(const IniFile& file, const DeploySettings& deploy) {
  const IniView ini = file.Snapshot();
  Settings s;
  s.cert = ParseCertFlag(ini.GetString(kParameters, "CertFlag", kCertFlagDefault, 16));
  s.packagePath = ini.GetString(kParameters, "PackagePath", "", 260);
  s.extra = ParseExtraFlag(ini.GetString(kParameters, "ExtraFlag", kExtraFlagDefault, 6));
  s.clientType = ini.GetInt(kParameters, "ClientType", 0);
  s.runMode = ini.GetInt(kParameters, "RunMode", 0);
  s.cloudPlatform = ini.GetString(kParameters, "CloudPlatform", "", 128);
  s.savePwd = ini.GetInt(kParameters, "SavePwd", 1) != 0;
  s.debugLevel = ini.GetInt(kParameters, "DebugLevel", 0);
  s.logDays = ini.GetInt(kParameters, "LogDays", 10);
  s.lowThresholdSwitch = ini.GetInt(kParameters, "LowThresholdSwitch", 1) != 0;
  s.lowThresholdValue = ini.GetInt(kParameters, "LowThresholdValue", -70);
  s.signalCap = ini.GetInt(kParameters, "SignalCap", 10);
  s.startMode = ini.GetInt(kParameters, "StartMode", 0) != 0;
  s.portalAuth = ini.GetInt(kParameters, "PortalAuth", 0) != 0;
  s.wiredAuthMode = NormaliseWiredAuthMode(ini.GetInt(kParameters, "WiredAuthMode", 1));
  // Cloud mode holds only when the decimal text of the run mode equals the test service code
  // exactly, e.g. runMode 3 against "3".
  s.cloudMode = std::to_string(s.runMode) == deploy.testServiceCode;

  // These setters change global state, so logging and signal thresholds follow the file from the
  // moment it is read.
  SetLogLevel(s.EffectiveLogLevel());
  SetLogDays(s.logDays);
  SetLowThresholdSwitch(s.lowThresholdSwitch);
  SetLowThresholdValue(s.lowThresholdValue);
  SetSignalCap(s.signalCap);

  WriteLog(0, kLogDebug, "Config Information:");
  WriteLog(0, kLogDebug, "m_bAutoCert=%d", s.cert.autoCert);
  WriteLog(0, kLogDebug, "m_Process.m_autoMin=%d", s.cert.autoMin);
  WriteLog(0, kLogDebug, "m_cloudMode=%d", s.cloudMode ? 1 : 0);
  WriteLog(0, kLogDebug, "m_bSavePwd=%d", s.savePwd ? 1 : 0);
  return s;
}

std::optional<std::string> ScramblePassword(std::string_view clear, std::string_view key) {
  // Each byte is XORed with the key byte at the same position, so the password may be no longer
  // than the key; the result is Base64 text.
  if (clear.size() > key.size()) return std::nullopt;
  std::string x(clear);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<char>(x[i] ^ key[i]);
  return Base64Encode(x);
}

std::optional<std::string> UnscramblePassword(std::string_view scrambled, std::string_view key) {
  auto bytes = Base64Decode(scrambled);
  // Fails on invalid Base64 or on more bytes than the key has; XOR with the same key gives back
  // the clear text.
  if (!bytes || bytes->size() > key.size()) return std::nullopt;
  for (size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<char>((*bytes)[i] ^ key[i]);
  // The text ends at its first NUL, as a C string would.
  if (const size_t nul = bytes->find('\0'); nul != std::string::npos) bytes->resize(nul);
  return bytes;
}

std::string ReadLatestUsername(const IniFile& config) {
  const IniView ini = config.Snapshot();
  std::string cut = ini.GetString(kParameters, "LatestUsername", "", kLatestUsernameSize);
  std::string whole =
      ini.GetString(kParameters, kLatestUsernameWhole, "", kLatestUsernameWholeSize);
  // The whole name is used only when cutting it gives the stored short name, so a stale whole name
  // never replaces a short name that was written without it.
  if (!whole.empty() && CutText(whole, kLatestUsernameSize - 1) == cut) return whole;
  return cut;
}

std::optional<std::string> LoadRememberedPassword(CredentialStore& store,
                                                  const std::string& userName) {
  if (userName.empty()) return std::nullopt;
  // Tries the full name first, then the name cut as the short ini field holds it, so a password
  // stored under the short form is still found.
  if (auto pw = store.Load(userName)) return pw;
  const std::string cut = CutText(userName, kLatestUsernameSize - 1);
  if (cut != userName) return store.Load(cut);
  return std::nullopt;
}

Account InitAccountList(IniFile& ini, bool savePwd, CredentialStore& store,
                        const DeploySettings& deploy) {
  Account a;
  a.userName = ReadLatestUsername(ini);

  // A scrambled password left by an older client moves into the store once.
  // It is read in full (not cut to the old 20-character buffer) so that any
  // password the old client could scramble survives the move.
  const std::string legacy = ini.GetString(kParameters, "LatestPassword", "", 256);
  if (!legacy.empty()) {
    if (savePwd) {
      if (auto clear = UnscramblePassword(legacy, deploy.scrambleKey); clear) {
        if (!clear->empty()) store.Store(a.userName, *clear);
        SecureErase(*clear);
      }
    }
    // The old value is blanked whether or not it was moved, even with savePwd off, so the move
    // happens only once.
    ini.WriteString(kParameters, "LatestPassword", "");
  }
  if (savePwd) {
    if (auto pw = LoadRememberedPassword(store, a.userName)) {
      a.password = *pw;
      SecureErase(*pw);
    }
  }
  WriteLog(0, kLogInfo, "m_userName=%s", a.userName.c_str());
  // Only whether a password exists is logged, never its text.
  WriteLog(0, kLogInfo, "m_password=%s", a.password.empty() ? "" : "<hidden>");
  return a;
}

void SaveSelect(IniFile& ini, const Selection& sel, CredentialStore& store) {
  // Both the short and the whole name are written, so the next ReadLatestUsername can return the
  // whole name.
  ini.WriteString(kParameters, "LatestUsername", sel.userName);
  ini.WriteString(kParameters, kLatestUsernameWhole, sel.userName);
  ini.WriteString(kParameters, "LatestPassword", "");
  ini.WriteString(kParameters, "SavePwd", sel.savePwd ? "1" : "0");
  ini.WriteString(kParameters, "DefaultAdapter", sel.adapterName);
  ini.WriteString(kParameters, "DefaultService", sel.serviceText);
  ini.WriteString(kParameters, "DefaultGameFilter", CutText(sel.gameFilterKey, 127));
  if (sel.savePwd) {
    // A password that came from outside is not stored; with saving off, the whole store is
    // cleared, not only this user's entry.
    if (!sel.passwordFromOutside) store.Store(sel.userName, sel.password);
  } else {
    store.Clear();
  }
}

}  // namespace tarvox

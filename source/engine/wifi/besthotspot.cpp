/*
 * Finds access points whose BSSID carries the two signature bytes from the deployment settings on
 * open networks, picks the best of them and decides whether to move to it. Each operation opens
 * its own session through OpenOnAdapter, which reports the failing step on the console and in the
 * log and maps it to a user message. ListOpenNetworks then gathers the open networks with their
 * BSS lists, Candidates keeps the first signed access point of each network, and PickBest chooses
 * among them with a bonus for 5 GHz. BestHotspot and STAWlanQuery hold the WLAN lock and rewrite
 * the process-wide g_record; SurveyHotspots and ConnectSsid leave it alone.
 */
#include "engine/wifi/besthotspot.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "core/catalogue.h"
#include "core/deploy.h"
#include "core/inistore.h"
#include "core/locks.h"
#include "core/log.h"
#include "platform/adapters.h"

namespace tarvox {
namespace {

// Reset at the start of every BestHotspot and STAWlanQuery call, so after a failure it holds only
// what was filled in before that failure.
WlanStatusRecord g_record;  // under LockId::Wlan
// Set by the first Open that meets WlanError::Unavailable; exchange lets only that first call
// write the warning, until the flag is reset.
std::atomic<bool> g_serviceUnavailable{false};

// The 5 GHz band starts here (4.9 GHz public-safety channels included).
constexpr unsigned kFiveGhzFloorKhz = 4'900'000;
// Points added to the 5 GHz side in BeatsBest. For example, a 5 GHz candidate at quality 55
// against a 2.4 GHz best at 70 gives 55+20=75>70, so the 5 GHz one wins.
constexpr unsigned kBandBonus = 20;
// Margin uses this value in place of any signal rule that is zero or negative.
constexpr int kDefaultMargin = 10;

void Console(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Console(const char* format, ...) {
  // vsnprintf cuts longer messages off at 511 characters.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ConsoleEcho(text);
}

// The common meanings of an errno value; nullptr for the others.
const char* CommonMeaning(int code) {
  switch (code) {
    case EBADF:
      return "Failed to INVALID HANDLE \n";
    case ENOMEM:
      return "Failed to allocate memory \n";
    case EINVAL:
      return "Para is NULL\n";
    default:
      return nullptr;
  }
}

enum class Step { Open, Interfaces, Networks, Connect, Query };

// The meaning of a failure of a step, nullptr when only its number says it.
const char* Meaning(Step step, int code) {
  // EACCES and EPERM are treated as the same denial.
  const bool denied = code == EACCES || code == EPERM;
  if (step == Step::Open && code == EBUSY) return "Server is Busy\n";
  // Returning nullptr here keeps CommonMeaning's bad-handle text from being used, so the numbered
  // prefix line is printed instead.
  if (step == Step::Open && code == EBADF) return nullptr;  // no handle yet to be bad
  if (step == Step::Networks && denied) return "The caller does not  set the profile \n";
  if (step == Step::Connect && denied) return "The caller does not have sufficient permissions. \n";
  return CommonMeaning(code);
}

const char* FailurePrefix(Step step) {
  switch (step) {
    case Step::Open:
      return "WlanOpenHandle Fail：";
    case Step::Interfaces:
      return "WlanEnumInterfaces Fail： ";
    case Step::Networks:
      return "WlanGetAvailableNetworkList Fail： ";
    case Step::Connect:
      return "WlanConnect Fail： ";
    case Step::Query:
      return "WlanQueryInterface failed with error: ";
  }
  return "";
}

void ReportFailure(const char* caller, Step step, const WlanStatus& s) {
  // A Query failure never gets a meaning text and prints its code as unsigned. Other steps print
  // only their meaning text when they have one, and otherwise the prefix with the number. The log
  // line with the detail is written in every case.
  const char* meaning = step == Step::Query ? nullptr : Meaning(step, s.code);
  if (meaning)
    Console("%s", meaning);
  else if (step == Step::Query)
    Console("%s%u\n", FailurePrefix(step), static_cast<unsigned>(s.code));
  else
    Console("%s%d\n", FailurePrefix(step), s.code);
  WriteLog(0, kLogError, "%s: %s", caller, s.detail.c_str());
}

// The user messages of ConnectSsid's steps, in the user's language.
constexpr char kMsgOpen[] = TARVOX_TEXT("Engine", "打开WLAN句柄失败");
constexpr char kMsgInterfaces[] = TARVOX_TEXT("Engine", "获取无线网卡列表失败");
constexpr char kMsgNoInterface[] = TARVOX_TEXT("Engine", "未找到对应的无线网卡");
constexpr char kMsgNetworks[] = TARVOX_TEXT("Engine", "获取网络信息列表失败");
constexpr char kMsgNoSignal[] = TARVOX_TEXT("Engine", "未找到匹配的WiFi信号，稍后再尝试");
constexpr char kMsgConnect[] = TARVOX_TEXT("Engine", "连接匹配WiFi信号失败，稍后再尝试");

// Always returns false, so callers can write return Fail(...). The text is looked up through
// CatalogText only when error is non-null.
bool Fail(std::string* error, const char* text) {
  if (error) *error = CatalogText("Engine", text);
  return false;
}

std::unique_ptr<WlanSession> Open(WlanAccess& wlan, const char* caller) {
  WlanStatus status;
  auto session = wlan.OpenSession(status);
  if (session) return session;
  // A missing wireless service is not reported as a failure: it is logged once for the process,
  // and the call returns nullptr without a console line.
  if (status.error == WlanError::Unavailable) {
    if (!g_serviceUnavailable.exchange(true))
      WriteLog(0, kLogWarn, "%s: the wireless service is not available (%s); Wi-Fi choice is off.",
               caller, status.detail.c_str());
    return nullptr;
  }
  ReportFailure(caller, Step::Open, status);
  return nullptr;
}

enum class FindResult { Found, ListFailed, NotFound };

FindResult FindInterface(WlanSession& session, const std::string& adapterName, const char* caller,
                         WlanInterface& out) {
  std::vector<WlanInterface> list;
  const WlanStatus s = session.Interfaces(list);
  if (!s.ok()) {
    ReportFailure(caller, Step::Interfaces, s);
    return FindResult::ListFailed;
  }
  // Interfaces are matched by comparing their name with the GUID part of the adapter name, and the
  // first match is moved out.
  const std::string_view guid = AdapterGuidPart(adapterName);
  for (auto& iface : list) {
    if (iface.name == guid) {
      out = std::move(iface);
      return FindResult::Found;
    }
  }
  return FindResult::NotFound;
}

// A session with the adapter's interface found; nullptr (with the user
// message of the failing step in `error`, when given) otherwise.
std::unique_ptr<WlanSession> OpenOnAdapter(WlanAccess& wlan, const std::string& adapterName,
                                           const char* caller, WlanInterface& iface,
                                           std::string* error) {
  auto session = Open(wlan, caller);
  if (!session) {
    // Fail's false is ignored here; it only fills the message when one was asked for.
    Fail(error, kMsgOpen);
    return nullptr;
  }
  switch (FindInterface(*session, adapterName, caller, iface)) {
    case FindResult::ListFailed:
      Fail(error, kMsgInterfaces);
      return nullptr;
    case FindResult::NotFound:
      Fail(error, kMsgNoInterface);
      return nullptr;
    case FindResult::Found:
      break;
  }
  return session;
}

// For example, quality 60 at -70 dBm gives "60%(-70 dBm)".
std::string SignalText(unsigned quality, int dbm) {
  char text[32];
  std::snprintf(text, sizeof text, "%u%%(%d dBm)", quality, dbm);
  return text;
}

std::string RateText(unsigned txKbps, unsigned rxKbps) {
  char text[32];
  // Shifting right by 10 divides by 1024, so 55296 kbps shows as "54M".
  std::snprintf(text, sizeof text, "%uM/%uM", txKbps >> 10, rxKbps >> 10);
  return text;
}

// The open networks in range with their BSS lists; false when the list
// cannot be had. A network whose BSS list fails is skipped.
struct NetworkWithBss {
  WlanNetwork network;
  std::vector<WlanBss> bss;
};
bool ListOpenNetworks(WlanSession& session, const WlanInterface& iface, const char* caller,
                      std::vector<NetworkWithBss>& out) {
  std::vector<WlanNetwork> networks;
  const WlanStatus s = session.AvailableNetworks(iface, networks);
  if (!s.ok()) {
    ReportFailure(caller, Step::Networks, s);
    return false;
  }
  for (auto& n : networks) {
    // Networks are filtered before their BSS lists are fetched. A network whose BSS list fails is
    // dropped silently while the call as a whole still succeeds.
    if (!IsOpenNetwork(n)) continue;
    NetworkWithBss entry{std::move(n), {}};
    if (!session.BssList(iface, entry.network, entry.bss).ok()) continue;
    out.push_back(std::move(entry));
  }
  return true;
}

// The candidates of ConnectSsid and BestHotspot: per open network the first
// access point with the signature that passes `accept`.
template <class Accept>
std::vector<HotspotCandidate> Candidates(const std::vector<NetworkWithBss>& networks,
                                         const unsigned char signature[2], Accept accept) {
  std::vector<HotspotCandidate> out;
  for (const auto& n : networks) {
    for (const auto& b : n.bss) {
      // The break below leaves at most one candidate per network, and candidates keep the
      // service's order.
      if (!HasTarvoxSignature(b.bssid, signature) || !accept(b)) continue;
      HotspotCandidate c;
      c.network = n.network;
      c.bssid = b.bssid;
      // The quality comes from the network, not from the access point, so access points of the
      // same network would rate the same.
      c.quality = n.network.quality;
      c.frequencyKhz = b.frequencyKhz;
      c.channel = ChannelOfFrequency(b.frequencyKhz);
      out.push_back(std::move(c));
      break;
    }
  }
  return out;
}

struct DeploySignature {
  unsigned char bytes[2];
};
DeploySignature Signature() {
  // The deployment settings are read again on every call.
  const DeploySettings d = GetDeploySettings();
  return {{d.apSignature[0], d.apSignature[1]}};
}

int Margin(int value) { return value > 0 ? value : kDefaultMargin; }

}  // namespace

// ---- Pure rules ----

int ChannelOfFrequency(unsigned frequencyKhz) {
  // Dividing by 1000 drops any fraction of a MHz.
  const unsigned mhz = frequencyKhz / 1000;
  if (mhz < 2500) {
    // On 2.4 GHz, 2484 MHz is channel 14; 2412 to 2472 MHz in 5 MHz steps map to (mhz-2407)/5, so
    // 2437 gives 6. Any other frequency below 2500 gives 0.
    if (mhz == 2484) return 14;
    if (mhz >= 2412 && mhz <= 2472 && (mhz - 2412) % 5 == 0)
      return static_cast<int>((mhz - 2407) / 5);
    return 0;
  }
  struct Pair {
    unsigned mhz;
    int channel;
  };
  static constexpr std::array<Pair, 14> kListed{{{4915, 183},
                                                 {4920, 184},
                                                 {4925, 185},
                                                 {4935, 187},
                                                 {4940, 188},
                                                 {4945, 189},
                                                 {4960, 192},
                                                 {4980, 196},
                                                 {5035, 7},
                                                 {5040, 8},
                                                 {5045, 9},
                                                 {5055, 11},
                                                 {5060, 12},
                                                 {5080, 16}}};
  // The listed 4.9 GHz and low 5 GHz frequencies are looked up before the ranges below, because
  // their channels do not follow (mhz-5000)/5.
  for (const auto& p : kListed)
    if (p.mhz == mhz) return p.channel;
  // 5170 to 5240 MHz in 10 MHz steps: 5180 gives 36 and 5240 gives 48.
  if (mhz >= 5170 && mhz <= 5240 && (mhz - 5170) % 10 == 0)
    return static_cast<int>((mhz - 5000) / 5);
  if (mhz == 5260 || mhz == 5280 || mhz == 5300 || mhz == 5320)
    return static_cast<int>((mhz - 5000) / 5);
  // 5500 to 5700 MHz in 20 MHz steps: 5500 gives 100 and 5700 gives 140.
  if (mhz >= 5500 && mhz <= 5700 && (mhz - 5500) % 20 == 0)
    return static_cast<int>((mhz - 5000) / 5);
  // 5745 to 5825 MHz in 20 MHz steps: 5745 gives 149 and 5825 gives 165.
  if (mhz >= 5745 && mhz <= 5825 && (mhz - 5745) % 20 == 0)
    return static_cast<int>((mhz - 5000) / 5);
  return 0;
}

bool HasTarvoxSignature(const Bssid& bssid, const unsigned char signature[2]) {
  return bssid[1] == signature[0] && bssid[2] == signature[1];
}

bool IsOpenNetwork(const WlanNetwork& network) {
  return network.auth == WlanAuth::Open && network.cipher == WlanCipher::None;
}

// Quality 60 gives 30-100 = -70, quality 0 gives -100, and quality 100 gives -50.
int QualityToDbm(unsigned quality) { return static_cast<int>(quality / 2) - 100; }

bool IsFiveGhz(unsigned frequencyKhz, int channel) {
  // A known frequency decides on its own; the channel is used only when the frequency is 0.
  if (frequencyKhz != 0) return frequencyKhz >= kFiveGhzFloorKhz;
  return channel > 14;
}

bool BeatsBest(const HotspotCandidate& c, const HotspotCandidate& best) {
  const bool cFive = c.fiveGhz();
  const bool bestFive = best.fiveGhz();
  // On the same band only a strictly higher quality wins, so on a tie the earlier candidate is
  // kept.
  if (cFive == bestFive) return c.quality > best.quality;
  if (cFive) return c.quality + kBandBonus > best.quality;
  // A 2.4 GHz candidate has to beat a 5 GHz best by more than 20 points.
  return c.quality > best.quality + kBandBonus;
}

std::optional<size_t> PickBest(const std::vector<HotspotCandidate>& candidates) {
  std::optional<size_t> best;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (!best || BeatsBest(candidates[i], candidates[*best])) best = i;
  return best;
}

bool StayOnCurrent(int currentDbm, bool currentFiveGhz, const HotspotCandidate& best,
                   const SignalRules& rules) {
  const int cap = Margin(rules.signalCap);
  const int diff = Margin(rules.signal25Diff);
  const int bestDbm = QualityToDbm(best.quality);
  const bool bestFive = best.fiveGhz();
  // The 5 GHz side gets diff added in its favour. With cap 10 and diff 10, a current 2.4 GHz
  // access point at -70 against a best 5 GHz one at -65 compares -60 with -55 and moves.
  if (!bestFive && !currentFiveGhz) return currentDbm + cap >= bestDbm;
  if (!bestFive && currentFiveGhz) return currentDbm + diff + cap >= bestDbm;
  if (bestFive && !currentFiveGhz) return currentDbm + cap >= bestDbm + diff;
  return currentDbm + cap >= bestDbm;
}

// ---- The status record ----

WlanStatusRecord GetWlanStatusRecord() {
  // Copying under the lock gives the caller fields that all come from the same evaluation.
  ScopedProcessLock lock(LockId::Wlan);
  return g_record;
}

void ResetWlanStatusRecord() {
  ScopedProcessLock lock(LockId::Wlan);
  g_record = WlanStatusRecord{};
}

bool WlanServiceUnavailable() { return g_serviceUnavailable.load(); }
void ResetWlanServiceUnavailable() { g_serviceUnavailable.store(false); }

// ---- Operations ----

bool SurveyHotspots(WlanAccess& wlan, const std::string& adapterName, HotspotSurvey& out,
                    std::string* error) {
  static constexpr char kName[] = "SurveyHotspots";
  // The output is cleared first, so a failed survey leaves no earlier results in it.
  out = HotspotSurvey{};
  auto session = OpenOnAdapter(wlan, adapterName, kName, out.iface, error);
  if (!session) return false;
  // The current association is read only while connected; if that read fails, it is reported and
  // the survey goes on without it.
  if (out.iface.state == WlanInterfaceState::Connected) {
    WlanAssociation a;
    const WlanStatus s = session->CurrentAssociation(out.iface, a);
    if (s.ok())
      out.current = std::move(a);
    else
      ReportFailure(kName, Step::Query, s);
  }
  std::vector<NetworkWithBss> networks;
  if (!ListOpenNetworks(*session, out.iface, kName, networks)) return Fail(error, kMsgNetworks);
  const DeploySignature sig = Signature();
  out.candidates = Candidates(networks, sig.bytes, [](const WlanBss&) { return true; });
  out.best = PickBest(out.candidates);
  return true;
}

bool BestHotspot(WlanAccess& wlan, const std::string& adapterName, HotspotMode mode) {
  static constexpr char kName[] = "BestHotspot";
  // The lock is held for the whole evaluation, including the connect, and the record is cleared so
  // nothing from the previous run remains.
  ScopedProcessLock lock(LockId::Wlan);
  g_record = WlanStatusRecord{};
  WlanStatusRecord& rec = g_record;
  WlanInterface iface;
  auto session = OpenOnAdapter(wlan, adapterName, kName, iface, nullptr);
  if (!session) return false;
  const DeploySignature sig = Signature();

  // The current association.
  Bssid currentBssid{};
  bool associated = false;
  unsigned currentFrequency = 0;
  if (iface.state == WlanInterfaceState::Connected) {
    WlanAssociation a;
    const WlanStatus s = session->CurrentAssociation(iface, a);
    if (!s.ok()) {
      ReportFailure(kName, Step::Query, s);
    } else {
      associated = true;
      currentBssid = a.bssid;
      currentFrequency = a.frequencyKhz;
      rec.ssid = CutText(a.ssid, kWlanTextMax);
      rec.bssid = FormatBssid(a.bssid);
      rec.onTarvox = HasTarvoxSignature(a.bssid, sig.bytes);
      rec.dbm = QualityToDbm(a.quality);
      rec.signal = SignalText(a.quality, rec.dbm);
      rec.rate = RateText(a.txRateKbps, a.rxRateKbps);
      // A known frequency gives the channel directly; otherwise the current BSSID is looked for in
      // the open networks' BSS lists, which means one more network listing.
      if (currentFrequency != 0) {
        rec.channel = ChannelOfFrequency(currentFrequency);
      } else {
        // The service did not say: the access point's entry in the BSS
        // lists of the open networks tells.
        std::vector<NetworkWithBss> networks;
        if (ListOpenNetworks(*session, iface, kName, networks)) {
          bool found = false;
          for (const auto& n : networks) {
            for (const auto& b : n.bss) {
              if (b.bssid != currentBssid) continue;
              rec.channel = ChannelOfFrequency(b.frequencyKhz);
              currentFrequency = b.frequencyKhz;
              found = true;
              break;
            }
            if (found) break;
          }
        }
      }
    }
  }
  // When there is no association, the SSID and signal texts are printed empty.
  Console("Current %s : %s\n", rec.ssid.c_str(), rec.signal.c_str());

  const SignalRules rules = GetSignalRules();
  // Early stay: on a Tarvox access point, with the low-threshold switch on, a signal above
  // lowThresholdValue skips the search. The call then returns false with rec.stay set.
  if (rec.onTarvox && rules.lowThresholdSwitch && rec.dbm > rules.lowThresholdValue) {
    rec.stay = true;
    return false;
  }

  std::vector<NetworkWithBss> networks;
  if (!ListOpenNetworks(*session, iface, kName, networks)) return false;
  const std::vector<HotspotCandidate> candidates =
      Candidates(networks, sig.bytes, [](const WlanBss&) { return true; });
  // If the current access point is among the candidates, its channel replaces the one found
  // earlier, and its frequency is used only when none is known yet.
  for (const auto& c : candidates) {
    if (associated && c.bssid == currentBssid) {
      rec.channel = c.channel;
      if (currentFrequency == 0) currentFrequency = c.frequencyKhz;
    }
  }
  const std::optional<size_t> bestIndex = PickBest(candidates);
  if (!bestIndex) {
    Console("No Tarvox Hotspot\n");
    return false;
  }
  const HotspotCandidate& best = candidates[*bestIndex];
  // The stay rule is applied only when the current access point is a Tarvox one.
  if (rec.onTarvox &&
      StayOnCurrent(rec.dbm, IsFiveGhz(currentFrequency, rec.channel), best, rules)) {
    rec.stay = true;
    return false;
  }
  // When the best is the current access point, the call returns true without connecting.
  if (associated && best.bssid == currentBssid) rec.stay = true;
  rec.bestFound = true;
  Console("Best Tarvox is : %s , signal is %d\n", CutText(best.network.ssid, kWlanTextMax).c_str(),
          static_cast<int>(best.quality));
  // EvaluateOnly, and any stay, end here with true after the record has been filled in.
  if (mode != HotspotMode::MoveToBest || rec.stay) return true;
  const WlanStatus s = session->Connect(iface, best.network, best.bssid);
  if (!s.ok()) {
    ReportFailure(kName, Step::Connect, s);
    return false;
  }
  return true;
}

bool STAWlanQuery(WlanAccess& wlan, const std::string& adapterName) {
  static constexpr char kName[] = "STAWlanQuery";
  ScopedProcessLock lock(LockId::Wlan);
  g_record = WlanStatusRecord{};
  WlanInterface iface;
  auto session = OpenOnAdapter(wlan, adapterName, kName, iface, nullptr);
  if (!session) return false;
  // An adapter that is not connected returns false and leaves the record empty, since it was
  // cleared above.
  if (iface.state != WlanInterfaceState::Connected) return false;
  WlanAssociation a;
  const WlanStatus s = session->CurrentAssociation(iface, a);
  if (!s.ok()) {
    ReportFailure(kName, Step::Query, s);
    return false;
  }
  g_record.ssid = CutText(a.ssid, kWlanTextMax);
  Console("Current %s \n", g_record.ssid.c_str());
  return true;
}

bool ConnectSsid(WlanAccess& wlan, const std::string& adapterName, std::string_view wanted,
                 std::string_view avoided, std::string* error) {
  static constexpr char kName[] = "ConnectSsid";
  WlanInterface iface;
  auto session = OpenOnAdapter(wlan, adapterName, kName, iface, error);
  if (!session) return false;
  std::vector<NetworkWithBss> networks;
  if (!ListOpenNetworks(*session, iface, kName, networks)) return Fail(error, kMsgNetworks);
  const DeploySignature sig = Signature();
  const std::vector<HotspotCandidate> candidates =
      Candidates(networks, sig.bytes, [&](const WlanBss& b) {
        if (!wanted.empty() && b.ssid.find(wanted) == std::string::npos) return false;
        if (!avoided.empty() && b.ssid.find(avoided) != std::string::npos) return false;
        return true;
      });
  const std::optional<size_t> bestIndex = PickBest(candidates);
  if (!bestIndex) return Fail(error, kMsgNoSignal);
  const HotspotCandidate& best = candidates[*bestIndex];
  const WlanStatus s = session->Connect(iface, best.network, best.bssid);
  if (!s.ok()) {
    ReportFailure(kName, Step::Connect, s);
    return Fail(error, kMsgConnect);
  }
  // The profile is deleted only when no avoided text was given. A failed deletion is only printed
  // and does not change the true result; a missing profile gets one more line.
  if (avoided.empty()) {
    const std::string profile = best.network.ssid;
    const WlanStatus d = session->DeleteProfile(iface, profile);
    if (d.ok()) {
      Console("Successfully deleted Profile Name: %s\n", profile.c_str());
    } else {
      Console("WlanDeleteProfile failed on this interface with error: %u\n",
              static_cast<unsigned>(d.code));
      if (d.error == WlanError::NotFound)
        Console("  Error was the following profile was not found: %s\n", profile.c_str());
    }
  }
  return true;
}

}  // namespace tarvox

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/signalrules.h"
#include "platform/wlan.h"

namespace tarvox {

// Recognising Tarvox access points, picking the best one in range, deciding
// whether a move is worth it, and connecting to a chosen SSID. Runs on the
// caller's thread over the wireless service; each call opens and closes its
// own session with it.

constexpr size_t kWlanTextMax = 31;  // the texts of the status record
constexpr int kUnknownDbm = -100;

// What the last evaluation or query found. Process-wide; read and written
// only under the WLAN lock (LockId::Wlan), which the functions below take
// themselves, so a caller that holds it already (the lock is recursive) or
// not at all is served the same.
struct WlanStatusRecord {
  std::string ssid;    // current SSID, empty when none
  std::string bssid;   // "AA:BB:CC:DD:EE:FF"
  std::string signal;  // "60%(-70 dBm)"
  std::string rate;    // transmit/receive, "54M/54M"
  int channel = 0;     // 0: unknown
  int dbm = kUnknownDbm;
  bool onTarvox = false;   // the current access point carries the signature
  bool stay = false;       // no move needed
  bool bestFound = false;  // the last evaluation found a Tarvox hotspot
};

// A copy of the record, taken under the WLAN lock.
WlanStatusRecord GetWlanStatusRecord();
// Empties the record (tests; every evaluation starts this way too).
void ResetWlanStatusRecord();

// What BestHotspot does besides evaluating.
enum class HotspotMode : int { MoveToBest = 1, EvaluateOnly = 3 };

// Evaluates the Tarvox hotspots in range for the adapter and, in MoveToBest,
// moves to the best one when that is worth it. True when a best hotspot was
// found and no stay rule stopped the evaluation (in MoveToBest: when the
// move was asked for, or the best is the current one). Details in the
// status record.
bool BestHotspot(WlanAccess& wlan, const std::string& adapterName, HotspotMode mode);

// Reads the adapter's current SSID into the status record; true when the
// adapter is associated.
bool STAWlanQuery(WlanAccess& wlan, const std::string& adapterName);

// Connects the adapter to the best Tarvox access point whose SSID contains
// `wanted` and does not contain `avoided` (an empty text is no condition).
// Without an avoided text the stored profile of the chosen SSID is forgotten
// afterwards. Does not touch the status record and needs no lock. On failure
// `error` (when given) receives the user message of the failing step.
bool ConnectSsid(WlanAccess& wlan, const std::string& adapterName, std::string_view wanted,
                 std::string_view avoided, std::string* error);

// The channel of a centre frequency given in kHz; 0 for one not in the
// channel plan.
int ChannelOfFrequency(unsigned frequencyKhz);

// True once the wireless service was found missing in this process; the
// client then treats every adapter as wired for the hotspot choice.
bool WlanServiceUnavailable();
// Forgets that (tests).
void ResetWlanServiceUnavailable();

// ---- The rules, as pure functions (the tools and tests use them) ----

// The second and third bytes of the BSSID equal the site's signature.
bool HasTarvoxSignature(const Bssid& bssid, const unsigned char signature[2]);
// No security at all: open authentication and no cipher. A WEP network needs
// a key and is not open, whatever its authentication says.
bool IsOpenNetwork(const WlanNetwork& network);
// quality / 2 - 100.
int QualityToDbm(unsigned quality);
// The 5 GHz side of the band rule: by the frequency when it is known, else
// by the channel (above 14).
bool IsFiveGhz(unsigned frequencyKhz, int channel);

// One Tarvox access point in range: the first one with the signature of an
// open network.
struct HotspotCandidate {
  WlanNetwork network;
  Bssid bssid{};
  unsigned quality = 0;  // the network's
  unsigned frequencyKhz = 0;
  int channel = 0;
  bool fiveGhz() const { return IsFiveGhz(frequencyKhz, channel); }
};

// True when `c` replaces `best` as the best: on the same band by quality,
// across bands with 20 points in favour of 5 GHz. Equal standing keeps the
// earlier one.
bool BeatsBest(const HotspotCandidate& c, const HotspotCandidate& best);
// Index of the best candidate in list order, nullopt when there is none.
std::optional<size_t> PickBest(const std::vector<HotspotCandidate>& candidates);
// The stay rule for a current Tarvox access point against the best found.
bool StayOnCurrent(int currentDbm, bool currentFiveGhz, const HotspotCandidate& best,
                   const SignalRules& rules);

// Everything one look at the adapter found, for tools that show it.
struct HotspotSurvey {
  WlanInterface iface;
  std::optional<WlanAssociation> current;
  std::vector<HotspotCandidate> candidates;  // in the service's order
  std::optional<size_t> best;
};
// Looks without deciding or moving; false (with the user message of the
// failing step in `error`) when the adapter cannot be looked at.
bool SurveyHotspots(WlanAccess& wlan, const std::string& adapterName, HotspotSurvey& out,
                    std::string* error);

}  // namespace tarvox

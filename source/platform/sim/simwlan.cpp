/*
 * Simulates the wireless service over the same JSON simulation file. A session parses each adapter
 * that has a "wlan" object once into interfaces, networks and BSS entries, and answers queries
 * from that snapshot. Connect and DeleteProfile instead go through SimWlan::Rewrite, which reads
 * the file again under a mutex, lets a callback edit the rapidjson tree and swaps the printed
 * result in through a temporary file and a rename. A session does not see edits made after it
 * opened; a new session reads them.
 */
#include "platform/sim/simwlan.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>
#include <sstream>

#include "core/json.h"
#include "core/log.h"
#include "platform/adapters.h"

namespace tarvox {
namespace {

constexpr char kLogName[] = "SimWlan";

using rapidjson::Value;

std::string Text(JsonNode obj, const char* key) {
  const char* text = obj.ExactMember(key).String();
  return text ? text : "";
}

// Missing, non-numeric or negative values give def; fractions are truncated, so 54.9 reads as 54.
unsigned Number(JsonNode obj, const char* key, unsigned def = 0) {
  const JsonNode item = obj.ExactMember(key);
  if (!item.IsNumber() || item.Number() < 0) return def;
  return static_cast<unsigned>(item.Number());
}

// The same reads on the editable tree of a rewrite.
const Value* MemberOf(const Value* obj, const char* key) {
  // Null or non-object nodes give nullptr, so chained lookups on a missing adapter or "wlan" stay
  // safe to call.
  if (!obj || !obj->IsObject()) return nullptr;
  const auto it = obj->FindMember(key);
  return it == obj->MemberEnd() ? nullptr : &it->value;
}
// Same lookup on a mutable tree, sharing the const version's code.
Value* MemberOf(Value* obj, const char* key) {
  return const_cast<Value*>(MemberOf(static_cast<const Value*>(obj), key));
}

std::string Text(const Value* obj, const char* key) {
  const Value* item = MemberOf(obj, key);
  return item && item->IsString() ? item->GetString() : "";
}

// Same defaults as the JsonNode version, so a rewrite reads values the way a session does.
unsigned Number(const Value* obj, const char* key, unsigned def = 0) {
  const Value* item = MemberOf(obj, key);
  if (!item || !item->IsNumber() || item->GetDouble() < 0) return def;
  return static_cast<unsigned>(item->GetDouble());
}

// An absent or malformed "bssid" leaves all bytes zero; only a malformed one is logged.
Bssid BssidOf(JsonNode obj) {
  Bssid b{};
  const std::string text = Text(obj, "bssid");
  if (!text.empty() && !ParseBssid(text, b))
    WriteLog(0, kLogWarn, "%s: '%s' is not a BSSID.", kLogName, text.c_str());
  return b;
}

// With no "state" text, a present "current" object means Connected; any unknown word maps to
// Other.
WlanInterfaceState StateOf(const std::string& text, bool hasCurrent) {
  if (text == "connected") return WlanInterfaceState::Connected;
  if (text == "disconnected") return WlanInterfaceState::Disconnected;
  if (text == "associating") return WlanInterfaceState::Associating;
  if (text == "notready") return WlanInterfaceState::NotReady;
  if (text.empty())
    return hasCurrent ? WlanInterfaceState::Connected : WlanInterfaceState::Disconnected;
  return WlanInterfaceState::Other;
}

// securityEnabled stays true for every text except empty or "open", unknown ones included.
void SetSecurity(const std::string& text, WlanNetwork& n) {
  n.securityEnabled = true;
  if (text.empty() || text == "open") {
    n.securityEnabled = false;
    n.auth = WlanAuth::Open;
    n.cipher = WlanCipher::None;
  } else if (text == "wep") {
    // How the service reports a WEP network: open authentication, WEP cipher.
    n.auth = WlanAuth::Open;
    n.cipher = WlanCipher::Wep;
  } else if (text == "wpa-psk") {
    n.auth = WlanAuth::WpaPsk;
    n.cipher = WlanCipher::Tkip;
  } else if (text == "wpa2") {
    n.auth = WlanAuth::Wpa2;
    n.cipher = WlanCipher::Ccmp;
  } else if (text == "wpa2-psk") {
    n.auth = WlanAuth::Wpa2Psk;
    n.cipher = WlanCipher::Ccmp;
  } else if (text == "wpa3") {
    n.auth = WlanAuth::Wpa3;
    n.cipher = WlanCipher::Ccmp;
  } else {
    n.auth = WlanAuth::Other;
    n.cipher = WlanCipher::Other;
  }
}

// Works on both a JsonNode and a rapidjson Value pointer through the matching Text overload, so
// sessions and rewrites derive the same adapter name.
template <typename Node>
std::string AdapterNameOf(Node adapter) {
  std::string name = Text(adapter, "name");
  const std::string iface = Text(adapter, "interface");
  if (name.empty() && !iface.empty()) name = AdapterGuidName(iface);
  return name;
}

// One network as the scan lists it, with the BSS entries reported for it.
struct SimNetwork {
  WlanNetwork network;
  std::vector<WlanBss> bss;
};

// One adapter's wireless view; current is empty when the file has no "current" object.
struct SimInterface {
  WlanInterface iface;
  std::optional<WlanAssociation> current;
  std::vector<SimNetwork> networks;
};

SimInterface ReadInterface(JsonNode adapter, JsonNode wlan) {
  SimInterface si;
  si.iface.name = AdapterNameOf(adapter);
  si.iface.interfaceName = Text(adapter, "interface");
  si.iface.description = Text(adapter, "description");
  const JsonNode cur = wlan.ExactMember("current");
  if (cur.IsObject()) {
    WlanAssociation a;
    a.ssid = Text(cur, "ssid");
    a.bssid = BssidOf(cur);
    // Quality is clamped to 0..100; a file value of 150 reads as 100.
    a.quality = std::min(Number(cur, "quality"), 100U);
    a.txRateKbps = Number(cur, "txRate");
    a.rxRateKbps = Number(cur, "rxRate");
    // The file gives MHz and the service reports kHz: 2437 becomes 2437000.
    a.frequencyKhz = Number(cur, "mhz") * 1000;
    si.current = std::move(a);
  }
  si.iface.state = StateOf(Text(wlan, "state"), si.current.has_value());
  const JsonNode networks = wlan.ExactMember("networks");
  for (size_t n = 0; n < networks.Size(); ++n) {
    const JsonNode net = networks.At(n);
    if (!net.IsObject()) continue;
    SimNetwork sn;
    sn.network.ssid = Text(net, "ssid");
    // Any bssType other than "independent", or none, means infrastructure.
    sn.network.bssType = Text(net, "bssType") == "independent" ? WlanBssType::Independent
                                                               : WlanBssType::Infrastructure;
    SetSecurity(Text(net, "security"), sn.network);
    unsigned strongest = 0;
    const JsonNode bssList = net.ExactMember("bss");
    for (size_t k = 0; k < bssList.Size(); ++k) {
      const JsonNode b = bssList.At(k);
      if (!b.IsObject()) continue;
      WlanBss bss;
      bss.bssid = BssidOf(b);
      bss.ssid = sn.network.ssid;
      bss.frequencyKhz = Number(b, "mhz") * 1000;
      bss.quality = std::min(Number(b, "quality"), 100U);
      strongest = std::max(strongest, bss.quality);
      sn.bss.push_back(std::move(bss));
    }
    // Without its own "quality" a network takes its strongest BSS: entries at 40 and 70 give 70,
    // and a network with no BSS gives 0.
    sn.network.quality = std::min(Number(net, "quality", strongest), 100U);
    si.networks.push_back(std::move(sn));
  }
  return si;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Finds the adapter whose derived name equals name; nullptr when "adapters" is not an array or
// nothing matches.
Value* AdapterEntry(rapidjson::Document& root, const std::string& name) {
  Value* adapters = MemberOf(&root, "adapters");
  if (!adapters || !adapters->IsArray()) return nullptr;
  for (Value& adapter : adapters->GetArray())
    if (adapter.IsObject() && AdapterNameOf(&adapter) == name) return &adapter;
  return nullptr;
}

// Copies the text into the document's allocator, so the value does not point into text.
Value String(const std::string& text, rapidjson::Document& doc) {
  return Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), doc.GetAllocator());
}

// An existing member is overwritten in place, keeping its position; otherwise the key is copied
// and the member appended.
void Replace(Value& obj, const char* key, Value value, rapidjson::Document& doc) {
  if (Value* old = MemberOf(&obj, key)) {
    *old = std::move(value);
  } else {
    obj.AddMember(Value(key, doc.GetAllocator()), std::move(value), doc.GetAllocator());
  }
}

// A missing or non-array member is replaced by an empty array, so callers can always push.
Value& ArrayIn(Value& obj, const char* key, rapidjson::Document& doc) {
  Value* a = MemberOf(&obj, key);
  if (!a || !a->IsArray()) {
    Replace(obj, key, Value(rapidjson::kArrayType), doc);
    a = MemberOf(&obj, key);
  }
  return *a;
}

// Reads come from the interfaces parsed when the session opened; writes go to the file through the
// owning SimWlan, which must outlive the session.
class SimWlanSession final : public WlanSession {
 public:
  SimWlanSession(SimWlan& owner, std::vector<SimInterface> interfaces)
      : m_owner(owner), m_interfaces(std::move(interfaces)) {}

  WlanStatus Interfaces(std::vector<WlanInterface>& out) override {
    out.clear();
    for (const auto& si : m_interfaces) out.push_back(si.iface);
    return WlanStatus::Ok();
  }

  // Needs both a "current" object and the Connected state, so a file saying "associating" with a
  // current network reports not associated.
  WlanStatus CurrentAssociation(const WlanInterface& iface, WlanAssociation& out) override {
    const SimInterface* si = Find(iface);
    if (!si || !si->current || si->iface.state != WlanInterfaceState::Connected)
      return WlanStatus::Fail(WlanError::Failed, ENOTCONN, "not associated");
    out = *si->current;
    return WlanStatus::Ok();
  }

  WlanStatus AvailableNetworks(const WlanInterface& iface, std::vector<WlanNetwork>& out) override {
    out.clear();
    const SimInterface* si = Find(iface);
    if (!si) return WlanStatus::Fail(WlanError::NotFound, ENODEV, "no such interface");
    for (const auto& n : si->networks) out.push_back(n.network);
    return WlanStatus::Ok();
  }

  // Matches ssid and BSS type; several entries that match contribute all their BSS entries in file
  // order.
  WlanStatus BssList(const WlanInterface& iface, const WlanNetwork& network,
                     std::vector<WlanBss>& out) override {
    out.clear();
    const SimInterface* si = Find(iface);
    if (!si) return WlanStatus::Fail(WlanError::NotFound, ENODEV, "no such interface");
    for (const auto& n : si->networks)
      if (n.network.ssid == network.ssid && n.network.bssType == network.bssType)
        out.insert(out.end(), n.bss.begin(), n.bss.end());
    return WlanStatus::Ok();
  }

  // Searches the file as it is now, not the session's snapshot, and matches networks by ssid only.
  WlanStatus Connect(const WlanInterface& iface, const WlanNetwork& network,
                     const Bssid& bssid) override {
    // Stays the answer when the lambda finds no matching BSS and returns false, since Rewrite then
    // writes nothing and reports success.
    WlanStatus result = WlanStatus::Fail(WlanError::NotFound, ENOENT, "no such BSS in range");
    const std::string bssidText = FormatBssid(bssid);
    const WlanStatus written = m_owner.Rewrite([&](rapidjson::Document& root) {
      Value* adapter = AdapterEntry(root, iface.name);
      Value* wlan = MemberOf(adapter, "wlan");
      if (!wlan || !wlan->IsObject()) {
        result = WlanStatus::Fail(WlanError::NotFound, ENODEV, "no such interface");
        return false;
      }
      // Lets a simulation file make every connect on this adapter fail as refused.
      const Value* refuse = MemberOf(wlan, "refuseConnect");
      if (refuse && refuse->IsTrue()) {
        result = WlanStatus::Fail(WlanError::Refused, EPERM, "the service refused the connect");
        return false;
      }
      Value* networks = MemberOf(wlan, "networks");
      if (!networks || !networks->IsArray()) return false;
      for (Value& net : networks->GetArray()) {
        if (Text(&net, "ssid") != network.ssid) continue;
        Value* bssList = MemberOf(&net, "bss");
        if (!bssList || !bssList->IsArray()) continue;
        for (Value& b : bssList->GetArray()) {
          Bssid candidate{};
          // A BSS whose "bssid" does not parse is skipped like one that differs.
          if (!ParseBssid(Text(&b, "bssid"), candidate) || candidate != bssid) continue;
          auto& alloc = root.GetAllocator();
          const Value* old = MemberOf(wlan, "current");
          Value cur(rapidjson::kObjectType);
          cur.AddMember("ssid", String(network.ssid, root), alloc);
          cur.AddMember("bssid", String(bssidText, root), alloc);
          cur.AddMember("quality", Number(&b, "quality"), alloc);
          // Rates carry over from the previous "current", or default to 54000 when there was none.
          cur.AddMember("txRate", Number(old, "txRate", 54000), alloc);
          cur.AddMember("rxRate", Number(old, "rxRate", 54000), alloc);
          cur.AddMember("mhz", Number(&b, "mhz"), alloc);
          Replace(*wlan, "current", std::move(cur), root);
          Replace(*wlan, "state", Value("connected"), root);
          Value record(rapidjson::kObjectType);
          record.AddMember("ssid", String(network.ssid, root), alloc);
          record.AddMember("bssid", String(bssidText, root), alloc);
          ArrayIn(*wlan, "connects", root).PushBack(std::move(record), alloc);
          // Like a connect without a profile on systems that keep one
          // anyway: a profile named after the SSID, ours.
          ArrayIn(*wlan, "clientProfiles", root).PushBack(String(network.ssid, root), alloc);
          // The adapter's addresses last: a member added to the adapter
          // moves its members, `wlan` among them.
          std::vector<std::pair<std::string, std::string>> fields;
          // The values are copied out first because b lives inside wlan, which the existing
          // comment notes can move once the adapter gains members.
          if (const Value* addresses = MemberOf(&b, "adapter"); addresses && addresses->IsObject()) {
            for (const auto& field : addresses->GetObject())
              if (field.value.IsString())
                fields.emplace_back(field.name.GetString(), field.value.GetString());
          }
          for (const auto& [name, value] : fields)
            Replace(*adapter, name.c_str(), String(value, root), root);
          result = WlanStatus::Ok();
          return true;
        }
      }
      return false;
    });
    // A Rewrite failure (read, parse, print, write) wins; otherwise the outcome the lambda set.
    return written.ok() ? result : written;
  }

  // Removes only the first matching name and logs it in "deletedProfiles"; a missing adapter,
  // "wlan" or list answers no such profile.
  WlanStatus DeleteProfile(const WlanInterface& iface, const std::string& name) override {
    WlanStatus result = WlanStatus::Fail(WlanError::NotFound, ENOENT, "no such profile");
    const WlanStatus written = m_owner.Rewrite([&](rapidjson::Document& root) {
      Value* wlan = MemberOf(AdapterEntry(root, iface.name), "wlan");
      // Only what a connect of ours left; the user's saved "profiles" stay.
      Value* profiles = MemberOf(wlan, "clientProfiles");
      if (!profiles || !profiles->IsArray()) return false;
      for (auto p = profiles->Begin(); p != profiles->End(); ++p) {
        if (p->IsString() && name == p->GetString()) {
          // Erasing invalidates p, so the loop returns right after without touching it again.
          profiles->Erase(p);
          ArrayIn(*wlan, "deletedProfiles", root).PushBack(String(name, root), root.GetAllocator());
          result = WlanStatus::Ok();
          return true;
        }
      }
      return false;
    });
    return written.ok() ? result : written;
  }

 private:
  const SimInterface* Find(const WlanInterface& iface) const {
    for (const auto& si : m_interfaces)
      if (si.iface.name == iface.name) return &si;
    return nullptr;
  }

  SimWlan& m_owner;
  std::vector<SimInterface> m_interfaces;
};

}  // namespace

// Reads and parses the file on every call; a "wlanService" of false makes the service unavailable,
// and adapters without a "wlan" object do not appear.
std::unique_ptr<WlanSession> SimWlan::OpenSession(WlanStatus& status) {
  const auto text = ReadFile(m_path);
  if (!text) {
    status = WlanStatus::Fail(WlanError::Failed, EIO, "cannot read " + m_path);
    return nullptr;
  }
  const JsonTree root = ParseJson(*text);
  if (!root.get().IsObject()) {
    status = WlanStatus::Fail(WlanError::Failed, EINVAL, m_path + " is not a JSON object");
    return nullptr;
  }
  if (root.get().ExactMember("wlanService").IsFalse()) {
    status = WlanStatus::Fail(WlanError::Unavailable, ENOENT, "the simulated service is off");
    return nullptr;
  }
  std::vector<SimInterface> interfaces;
  const JsonNode adapters = root.get().ExactMember("adapters");
  for (size_t i = 0; i < adapters.Size(); ++i) {
    const JsonNode adapter = adapters.At(i);
    const JsonNode wlan = adapter.ExactMember("wlan");
    // Both tests are needed: a non-object adapter entry is skipped, as is one whose "wlan" is not
    // an object.
    if (adapter.IsObject() && wlan.IsObject())
      interfaces.push_back(ReadInterface(adapter, wlan));
  }
  status = WlanStatus::Ok();
  return std::make_unique<SimWlanSession>(*this, std::move(interfaces));
}

// change returns whether it edited the tree; false leaves the file untouched and reports success,
// so callers keep their own outcome for that case.
WlanStatus SimWlan::Rewrite(const std::function<bool(rapidjson::Document& root)>& change) {
  // Serializes rewrites through this SimWlan, so two edits never read the same old text and lose
  // one another's change.
  std::scoped_lock lock(m_writeMutex);
  const auto text = ReadFile(m_path);
  if (!text) return WlanStatus::Fail(WlanError::Failed, EIO, "cannot read " + m_path);
  rapidjson::Document root;
  root.Parse(text->data(), text->size());
  if (root.HasParseError() || !root.IsObject())
    return WlanStatus::Fail(WlanError::Failed, EINVAL, m_path + " is not a JSON object");
  if (!change(root)) return WlanStatus::Ok();
  rapidjson::StringBuffer printed;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(printed);
  if (!root.Accept(writer))
    return WlanStatus::Fail(WlanError::Failed, ENOMEM, "cannot print the simulation");
  // Replaced whole, as a system's state changes at once for a reader.
  const std::string tmp = m_path + ".wlan-tmp";
  {
    // The temporary file sits next to the simulation file, so the rename below stays on one file
    // system.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << printed.GetString();
    if (!out.flush()) return WlanStatus::Fail(WlanError::Failed, EIO, "cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), m_path.c_str()) != 0) {
    // errno is saved before unlink, which could overwrite it.
    const int e = errno;
    ::unlink(tmp.c_str());
    return WlanStatus::Fail(WlanError::Failed, e, "cannot replace " + m_path);
  }
  return WlanStatus::Ok();
}

}  // namespace tarvox

#include "platform/sim/simwlan.h"

#include <cjson/cJSON.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/log.h"
#include "platform/adapters.h"

namespace tarvox {
namespace {

constexpr char kLogName[] = "SimWlan";

struct JsonDeleter {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

std::string Text(const cJSON* obj, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
  return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

unsigned Number(const cJSON* obj, const char* key, unsigned def = 0) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
  if (!cJSON_IsNumber(item) || item->valuedouble < 0) return def;
  return static_cast<unsigned>(item->valuedouble);
}

Bssid BssidOf(const cJSON* obj) {
  Bssid b{};
  const std::string text = Text(obj, "bssid");
  if (!text.empty() && !ParseBssid(text, b))
    WriteLog(0, kLogWarn, "%s: '%s' is not a BSSID.", kLogName, text.c_str());
  return b;
}

WlanInterfaceState StateOf(const std::string& text, bool hasCurrent) {
  if (text == "connected") return WlanInterfaceState::Connected;
  if (text == "disconnected") return WlanInterfaceState::Disconnected;
  if (text == "associating") return WlanInterfaceState::Associating;
  if (text == "notready") return WlanInterfaceState::NotReady;
  if (text.empty())
    return hasCurrent ? WlanInterfaceState::Connected : WlanInterfaceState::Disconnected;
  return WlanInterfaceState::Other;
}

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

std::string AdapterNameOf(const cJSON* adapter) {
  std::string name = Text(adapter, "name");
  const std::string iface = Text(adapter, "interface");
  if (name.empty() && !iface.empty()) name = AdapterGuidName(iface);
  return name;
}

struct SimNetwork {
  WlanNetwork network;
  std::vector<WlanBss> bss;
};

struct SimInterface {
  WlanInterface iface;
  std::optional<WlanAssociation> current;
  std::vector<SimNetwork> networks;
};

SimInterface ReadInterface(const cJSON* adapter, const cJSON* wlan) {
  SimInterface si;
  si.iface.name = AdapterNameOf(adapter);
  si.iface.interfaceName = Text(adapter, "interface");
  si.iface.description = Text(adapter, "description");
  const cJSON* cur = cJSON_GetObjectItemCaseSensitive(wlan, "current");
  if (cJSON_IsObject(cur)) {
    WlanAssociation a;
    a.ssid = Text(cur, "ssid");
    a.bssid = BssidOf(cur);
    a.quality = std::min(Number(cur, "quality"), 100U);
    a.txRateKbps = Number(cur, "txRate");
    a.rxRateKbps = Number(cur, "rxRate");
    a.frequencyKhz = Number(cur, "mhz") * 1000;
    si.current = std::move(a);
  }
  si.iface.state = StateOf(Text(wlan, "state"), si.current.has_value());
  const cJSON* net = nullptr;
  cJSON_ArrayForEach(net, cJSON_GetObjectItemCaseSensitive(wlan, "networks")) {
    if (!cJSON_IsObject(net)) continue;
    SimNetwork sn;
    sn.network.ssid = Text(net, "ssid");
    sn.network.bssType = Text(net, "bssType") == "independent" ? WlanBssType::Independent
                                                               : WlanBssType::Infrastructure;
    SetSecurity(Text(net, "security"), sn.network);
    unsigned strongest = 0;
    const cJSON* b = nullptr;
    cJSON_ArrayForEach(b, cJSON_GetObjectItemCaseSensitive(net, "bss")) {
      if (!cJSON_IsObject(b)) continue;
      WlanBss bss;
      bss.bssid = BssidOf(b);
      bss.ssid = sn.network.ssid;
      bss.frequencyKhz = Number(b, "mhz") * 1000;
      bss.quality = std::min(Number(b, "quality"), 100U);
      strongest = std::max(strongest, bss.quality);
      sn.bss.push_back(std::move(bss));
    }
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

cJSON* AdapterEntry(cJSON* root, const std::string& name) {
  cJSON* adapter = nullptr;
  cJSON_ArrayForEach(adapter, cJSON_GetObjectItemCaseSensitive(root, "adapters")) {
    if (cJSON_IsObject(adapter) && AdapterNameOf(adapter) == name) return adapter;
  }
  return nullptr;
}

cJSON* ArrayIn(cJSON* obj, const char* key) {
  cJSON* a = cJSON_GetObjectItemCaseSensitive(obj, key);
  if (cJSON_IsArray(a)) return a;
  cJSON_DeleteItemFromObjectCaseSensitive(obj, key);
  return cJSON_AddArrayToObject(obj, key);
}

void Replace(cJSON* obj, const char* key, cJSON* value) {
  if (cJSON_HasObjectItem(obj, key))
    cJSON_ReplaceItemInObjectCaseSensitive(obj, key, value);
  else
    cJSON_AddItemToObject(obj, key, value);
}

class SimWlanSession final : public WlanSession {
 public:
  SimWlanSession(SimWlan& owner, std::vector<SimInterface> interfaces)
      : m_owner(owner), m_interfaces(std::move(interfaces)) {}

  WlanStatus Interfaces(std::vector<WlanInterface>& out) override {
    out.clear();
    for (const auto& si : m_interfaces) out.push_back(si.iface);
    return WlanStatus::Ok();
  }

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

  WlanStatus Connect(const WlanInterface& iface, const WlanNetwork& network,
                     const Bssid& bssid) override {
    WlanStatus result = WlanStatus::Fail(WlanError::NotFound, ENOENT, "no such BSS in range");
    const std::string bssidText = FormatBssid(bssid);
    const WlanStatus written = m_owner.Rewrite([&](cJSON* root) {
      cJSON* adapter = AdapterEntry(root, iface.name);
      cJSON* wlan = adapter ? cJSON_GetObjectItemCaseSensitive(adapter, "wlan") : nullptr;
      if (!cJSON_IsObject(wlan)) {
        result = WlanStatus::Fail(WlanError::NotFound, ENODEV, "no such interface");
        return false;
      }
      if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(wlan, "refuseConnect"))) {
        result = WlanStatus::Fail(WlanError::Refused, EPERM, "the service refused the connect");
        return false;
      }
      cJSON* net = nullptr;
      cJSON_ArrayForEach(net, cJSON_GetObjectItemCaseSensitive(wlan, "networks")) {
        if (Text(net, "ssid") != network.ssid) continue;
        cJSON* b = nullptr;
        cJSON_ArrayForEach(b, cJSON_GetObjectItemCaseSensitive(net, "bss")) {
          Bssid candidate{};
          if (!ParseBssid(Text(b, "bssid"), candidate) || candidate != bssid) continue;
          const cJSON* old = cJSON_GetObjectItemCaseSensitive(wlan, "current");
          cJSON* cur = cJSON_CreateObject();
          cJSON_AddStringToObject(cur, "ssid", network.ssid.c_str());
          cJSON_AddStringToObject(cur, "bssid", bssidText.c_str());
          cJSON_AddNumberToObject(cur, "quality", Number(b, "quality"));
          cJSON_AddNumberToObject(cur, "txRate", Number(old, "txRate", 54000));
          cJSON_AddNumberToObject(cur, "rxRate", Number(old, "rxRate", 54000));
          cJSON_AddNumberToObject(cur, "mhz", Number(b, "mhz"));
          Replace(wlan, "current", cur);
          Replace(wlan, "state", cJSON_CreateString("connected"));
          const cJSON* addresses = cJSON_GetObjectItemCaseSensitive(b, "adapter");
          const cJSON* field = nullptr;
          cJSON_ArrayForEach(field, addresses) {
            if (cJSON_IsString(field) && field->string)
              Replace(adapter, field->string, cJSON_CreateString(field->valuestring));
          }
          cJSON* record = cJSON_CreateObject();
          cJSON_AddStringToObject(record, "ssid", network.ssid.c_str());
          cJSON_AddStringToObject(record, "bssid", bssidText.c_str());
          cJSON_AddItemToArray(ArrayIn(wlan, "connects"), record);
          // Like a connect without a profile on systems that keep one
          // anyway: a profile named after the SSID, ours.
          cJSON_AddItemToArray(ArrayIn(wlan, "clientProfiles"),
                               cJSON_CreateString(network.ssid.c_str()));
          result = WlanStatus::Ok();
          return true;
        }
      }
      return false;
    });
    return written.ok() ? result : written;
  }

  WlanStatus DeleteProfile(const WlanInterface& iface, const std::string& name) override {
    WlanStatus result = WlanStatus::Fail(WlanError::NotFound, ENOENT, "no such profile");
    const WlanStatus written = m_owner.Rewrite([&](cJSON* root) {
      cJSON* adapter = AdapterEntry(root, iface.name);
      cJSON* wlan = adapter ? cJSON_GetObjectItemCaseSensitive(adapter, "wlan") : nullptr;
      // Only what a connect of ours left; the user's saved "profiles" stay.
      cJSON* profiles = wlan ? cJSON_GetObjectItemCaseSensitive(wlan, "clientProfiles") : nullptr;
      int index = 0;
      const cJSON* p = nullptr;
      cJSON_ArrayForEach(p, profiles) {
        if (cJSON_IsString(p) && name == p->valuestring) {
          cJSON_DeleteItemFromArray(profiles, index);
          cJSON_AddItemToArray(ArrayIn(wlan, "deletedProfiles"), cJSON_CreateString(name.c_str()));
          result = WlanStatus::Ok();
          return true;
        }
        ++index;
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

std::unique_ptr<WlanSession> SimWlan::OpenSession(WlanStatus& status) {
  const auto text = ReadFile(m_path);
  if (!text) {
    status = WlanStatus::Fail(WlanError::Failed, EIO, "cannot read " + m_path);
    return nullptr;
  }
  Json root(cJSON_Parse(text->c_str()));
  if (!root || !cJSON_IsObject(root.get())) {
    status = WlanStatus::Fail(WlanError::Failed, EINVAL, m_path + " is not a JSON object");
    return nullptr;
  }
  if (cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(root.get(), "wlanService"))) {
    status = WlanStatus::Fail(WlanError::Unavailable, ENOENT, "the simulated service is off");
    return nullptr;
  }
  std::vector<SimInterface> interfaces;
  const cJSON* adapter = nullptr;
  cJSON_ArrayForEach(adapter, cJSON_GetObjectItemCaseSensitive(root.get(), "adapters")) {
    const cJSON* wlan = cJSON_GetObjectItemCaseSensitive(adapter, "wlan");
    if (cJSON_IsObject(adapter) && cJSON_IsObject(wlan))
      interfaces.push_back(ReadInterface(adapter, wlan));
  }
  status = WlanStatus::Ok();
  return std::make_unique<SimWlanSession>(*this, std::move(interfaces));
}

WlanStatus SimWlan::Rewrite(const std::function<bool(cJSON* root)>& change) {
  std::scoped_lock lock(m_writeMutex);
  const auto text = ReadFile(m_path);
  if (!text) return WlanStatus::Fail(WlanError::Failed, EIO, "cannot read " + m_path);
  Json root(cJSON_Parse(text->c_str()));
  if (!root || !cJSON_IsObject(root.get()))
    return WlanStatus::Fail(WlanError::Failed, EINVAL, m_path + " is not a JSON object");
  if (!change(root.get())) return WlanStatus::Ok();
  std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_Print(root.get()), &cJSON_free);
  if (!printed) return WlanStatus::Fail(WlanError::Failed, ENOMEM, "cannot print the simulation");
  // Replaced whole, as a system's state changes at once for a reader.
  const std::string tmp = m_path + ".wlan-tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << printed.get();
    if (!out.flush()) return WlanStatus::Fail(WlanError::Failed, EIO, "cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), m_path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return WlanStatus::Fail(WlanError::Failed, e, "cannot replace " + m_path);
  }
  return WlanStatus::Ok();
}

}  // namespace tarvox

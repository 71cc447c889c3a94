#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/deploy.h"
#include "core/json.h"
#include "support/simprocess.h"
#include "support/tempdir.h"

namespace tarvox::test {

// A /24 of loopback addresses of the running test's own: "127.X.Y".
inline std::string TestLoopbackNet() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
  uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return "127." + std::to_string(20 + (h >> 24) % 80) + "." + std::to_string((h >> 8) & 0xff);
}

// tarvox-sim as a child process on the test's own loopback addresses, every
// role on a port the kernel picks, and its control endpoint as a small JSON
// client. The simulator binds only what it is given.
class SimNetwork {
 public:
  struct Options {
    std::string kind = "gateway";  // or "portal"
    std::string scenario = "{}";   // extra scenario sections (JSON object)
    bool dns = true;
    bool gateway = true;  // false: nothing answers at the gateway address
    std::vector<std::string> extraArgs;  // more command-line options (--tls-cert ...)
    bool crash = false;   // the crash report server
    bool update = false;  // the version service and the download server
  };

  explicit SimNetwork(const Options& o) : SimNetwork(o, TestLoopbackNet()) {}
  SimNetwork(const Options& o, const std::string& net) : m_net(net) {
    m_terminalIp = net + ".100";
    using rapidjson::Value;
    rapidjson::Document scenario;
    scenario.Parse(o.scenario.c_str());
    if (scenario.HasParseError() || !scenario.IsObject()) scenario.SetObject();
    auto& alloc = scenario.GetAllocator();
    auto text = [&](const std::string& s) { return Value(s.c_str(), alloc); };
    Value listen(rapidjson::kObjectType);
    if (o.gateway) {
      listen.AddMember("gateway", text(net + ".1:0"), alloc);
      listen.AddMember("redirect_port", 0, alloc);
    } else {
      listen.AddMember("gateway", Value(), alloc);
    }
    listen.AddMember("login", text(net + ".2:0"), alloc);
    listen.AddMember("portal", text(net + ".3:0"), alloc);
    listen.AddMember("nettest", text(net + ".4:0"), alloc);
    if (o.dns) listen.AddMember("dns", text(net + ".53:0"), alloc);
    if (o.crash) listen.AddMember("crash", text(net + ".7:0"), alloc);
    if (o.update) {
      listen.AddMember("mobile", text(net + ".6:0"), alloc);
      listen.AddMember("download", text(net + ".8:0"), alloc);
    }
    listen.AddMember("control", text(net + ".9:0"), alloc);
    scenario.RemoveMember("listen");
    scenario.AddMember("listen", listen, alloc);
    if (!scenario.HasMember("site")) scenario.AddMember("site", Value(rapidjson::kObjectType), alloc);
    Value& site = scenario["site"];
    if (site.IsObject() && !site.HasMember("kind")) site.AddMember("kind", text(o.kind), alloc);
    // Probes reach the net-test server from 127.0.0.1; say whose they are.
    if (!scenario.HasMember("nettest")) {
      Value nettest(rapidjson::kObjectType);
      nettest.AddMember("terminal", Value(kTerminalMac), alloc);
      scenario.AddMember("nettest", nettest, alloc);
    }
    if (!scenario.HasMember("accounts")) {
      Value alice(rapidjson::kObjectType);
      alice.AddMember("password", "s3cret", alloc);
      Value accounts(rapidjson::kObjectType);
      accounts.AddMember("alice", alice, alloc);
      scenario.AddMember("accounts", accounts, alloc);
    }
    rapidjson::StringBuffer printed;
    rapidjson::Writer<rapidjson::StringBuffer> writer(printed);
    scenario.Accept(writer);
    WriteAll(m_dir.file("scenario.json"), printed.GetString());
    Start(o.extraArgs);
  }

  ~SimNetwork() {
    // A simulator that does not end on its own is ended: a test must never
    // hang on its peer.
    if (!m_process.Stop(address("control"), kStopGrace))
      ADD_FAILURE() << "tarvox-sim did not end within " << kStopGrace.count() << " s; killed";
  }
  SimNetwork(const SimNetwork&) = delete;
  SimNetwork& operator=(const SimNetwork&) = delete;

  bool ok() const { return m_ready; }
  static constexpr char kTerminalMac[] = "02:54:56:00:00:01";
  const std::string& terminalIp() const { return m_terminalIp; }
  const std::string& net() const { return m_net; }
  std::string address(const char* role) const { return Member(m_addresses.get(), role); }
  std::string host(const char* role) const {
    const std::string a = address(role);
    if (a.empty() && std::string(role) == "gateway") return m_net + ".1";  // silent gateway
    return a.substr(0, a.find(':'));
  }
  int port(const char* role) const {
    const std::string a = address(role);
    const size_t colon = a.find(':');
    return colon == std::string::npos ? 0 : std::atoi(a.c_str() + colon + 1);
  }

  // The client's site settings for this network: every server by address,
  // so nothing in a test ever asks a name server of this machine.
  DeploySettings Deploy() const {
    DeploySettings d;
    d.loginServer = d.loginServerFallback = d.testLoginServer = address("login");
    d.portalServer = address("portal");
    d.netTestServer = d.netTestServerFallback = address("nettest");
    d.downloadServer = d.appDownloadServer = d.resourceServer = net() + ".5";
    d.mobileApiServer = d.testMobileApiServer = net() + ".6:8090";
    d.gatewayPort = port("gateway");
    d.defaultGateway = host("gateway");
    if (!address("crash").empty()) d.crashReportServer = address("crash");
    if (!address("mobile").empty())
      d.mobileApiServer = d.testMobileApiServer = d.mobileApiServerFallback = address("mobile");
    if (!address("download").empty()) d.downloadServer = address("download");
    return d;
  }

  // Control endpoint: a JSON request, the reply's JSON (null on failure).
  JsonTree Control(const char* method, const std::string& path,
                   const std::string& body = "") const {
    return ParseJson(HttpCall(address("control"), method, path, body));
  }
  // The client's deploy.ini for this network, as the simulator writes it.
  std::string DeployIni() const { return HttpCall(address("control"), "GET", "/deploy", ""); }
  bool SetState(const std::string& json) const {
    return static_cast<bool>(Control("POST", "/state", json));
  }

  // Request records of one endpoint ("cloud.authChallege", "portal.authLogin" ...).
  std::vector<JsonTree> Requests(const std::string& endpoint) const {
    std::vector<JsonTree> out;
    const JsonTree all = Control("GET", "/requests?endpoint=" + endpoint);
    const JsonNode list = all.get().Member("requests");
    for (size_t i = 0; i < list.Size(); ++i) out.push_back(all.Sub(list.At(i)));
    return out;
  }
  // Every record the simulator flagged as a fault of the client.
  std::string FlaggedProblems() const {
    const JsonTree all = Control("GET", "/requests?flagged=1");
    const JsonNode list = all.get().Member("requests");
    std::string problems;
    for (size_t i = 0; i < list.Size(); ++i) {
      const JsonNode item = list.At(i);
      problems += Member(item, "endpoint") + ": " + item.Member("problems").Text() + "\n";
    }
    return problems;
  }

  static std::string Member(JsonNode o, const char* name) {
    const char* text = o.Member(name).String();
    return text ? text : "";
  }
  // The decoded form field `name` of a record.
  static std::string FormValue(JsonNode record, const char* field, const char* name) {
    const JsonNode pairs = record.Member(field);
    for (size_t i = 0; i < pairs.Size(); ++i) {
      const JsonNode p = pairs.At(i);
      const char* key = p.At(0).String();
      const char* value = p.At(1).String();
      if (p.Size() == 2 && key && value && std::string(key) == name) return value;
    }
    return "<absent>";
  }

 private:
  static std::string HttpCall(const std::string& hostPort, const char* method,
                              const std::string& path, const std::string& body) {
    return ControlCall(hostPort, method, path, body);
  }

  void Start(const std::vector<std::string>& extraArgs) {
    std::string why;
    const std::string ready =
        m_process.Start(m_dir.file("scenario.json"), extraArgs, kStartLimit, why);
    if (ready.empty()) {
      if (!why.empty()) ADD_FAILURE() << why;
      return;  // ok() stays false
    }
    m_addressesText = ready;
    m_addresses = ParseJson(m_addressesText);
    m_ready = static_cast<bool>(m_addresses);
  }

  static constexpr std::chrono::seconds kStartLimit{60};
  static constexpr std::chrono::seconds kStopGrace{15};

  TempDir m_dir;
  std::string m_net;
  std::string m_terminalIp;
  SimProcess m_process;
  bool m_ready = false;
  std::string m_addressesText;
  JsonTree m_addresses;
};

}  // namespace tarvox::test

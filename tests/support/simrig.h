#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/login/netglue.h"
#include "engine/login/process.h"
#include "net/hostprobe.h"
#include "support/engine_fakes.h"
#include "support/simnet.h"

namespace tarvox::test {

// The engine wired to a simulated site as the front ends wire it: real HTTP
// and probes, the terminal's one adapter pointing at the site, and recorders
// for what the front end would be told and asked.
struct SimRig {
  static constexpr char kAdapter[] = "{5E1D2C3B-0000-4000-8000-00000000C0DE}";
  static constexpr unsigned char kMacBytes[6] = {0x02, 0x54, 0x56, 0x00, 0x00, 0x01};

  explicit SimRig(const SimNetwork::Options& o, const std::string& net = TestLoopbackNet(),
                  const std::function<void(DeploySettings&)>& tweak = {})
      : sim(o, net) {
    AdapterAddress a;
    a.name = kAdapter;
    std::copy(std::begin(kMacBytes), std::end(kMacBytes), a.mac.begin());
    a.ip = Ip(sim.terminalIp().c_str());
    a.mask = Ip("255.255.255.0");
    a.gateway = Ip(sim.host("gateway").c_str());
    if (o.dns) {
      a.dns = Ip(sim.host("dns").c_str());
      SetDnsServerPort(static_cast<uint16_t>(sim.port("dns")));
    }
    addresses.Set({a});
    sim.SetState(std::string(R"({"terminals": {")") + SimNetwork::kTerminalMac + R"(": {"ip": ")" +
                 sim.terminalIp() + "\"}}}");
    CProcess::Options po;
    po.deploy = sim.Deploy();
    if (tweak) tweak(po.deploy);
    po.appUuid = "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF";
    process = std::make_unique<CProcess>(
        CProcess::Services{&http, &addresses, &probes, &sink, &ui}, po);
    process->SetAdapterName(kAdapter);
    process->SetStaModel("'Debian GNU/Linux 12 (bookworm), 64-bit'");
    ui.user = "alice";
    ui.pass = "s3cret";
    process->startThreads();
  }
  ~SimRig() { process->stopThreads(); }
  SimRig(const SimRig&) = delete;
  SimRig& operator=(const SimRig&) = delete;

  // Everything posted once `last` has come and the engine has gone quiet.
  std::vector<uint32_t> Until(uint32_t last) {
    EXPECT_TRUE(sink.WaitFor(last, std::chrono::seconds(10))) << "no " << last;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return sink.Codes();
  }

  SimNetwork sim;
  NetTransport http;
  NetProbes probes;
  FakeAddresses addresses;
  RecordingSink sink;
  FakeUi ui;
  std::unique_ptr<CProcess> process;
};

}  // namespace tarvox::test

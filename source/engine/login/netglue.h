#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/engineio.h"
#include "net/asynchttp.h"
#include "platform/netservices.h"

namespace tarvox {

// The engine's HTTP exchanges on our asynchronous HTTP client.
class NetTransport final : public HttpTransport {
 public:
  explicit NetTransport(HttpService& service = HttpService::instance()) : m_service(service) {}
  ~NetTransport() override;
  bool Start(const ExchangeRequest& request,
             std::function<void(const ExchangeResult&)> done) override;
  void FlushDns() override;
  void CancelAll() override;

 private:
  // Completed exchanges wait here until their callbacks have returned.
  void Reap(bool all);

  HttpService& m_service;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<AsyncWinHttp>> m_exchanges;
};

// The two probes of network kind detection.
class NetProbes final : public HostProbes {
 public:
  bool PingIPPort(const std::string& ip, int port) override;
  std::optional<std::string> DnsQuery(const std::string& server, const std::string& name) override;
};

// Lets the network layer's DNS cache flush (after a login, before a probe)
// reach the system's resolver through the platform, until it is routed to
// nullptr (before the platform goes).
void RouteDnsFlushTo(NetworkServices* services);

// Asks the access points on the terminal's network where they are (blocks
// for seconds) and returns the location the last answer named; empty when
// none answered.
std::string QueryApLocation(uint32_t localIp);

}  // namespace tarvox

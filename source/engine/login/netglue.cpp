/*
 * Adapts the engine's abstract HTTP, probe and DNS-flush interfaces to the asynchronous HTTP
 * client and the network helpers. NetTransport keeps each started exchange in a mutex-guarded list
 * so the client object outlives its callback. Each Start first reaps the exchanges that have
 * completed, and the destructor reaps all of them. The completion callback copies the client's
 * reply into an ExchangeResult, with a separate cause for name-resolution failures, before calling
 * the engine's handler.
 */
#include "engine/login/netglue.h"

#include "net/aplocation.h"
#include "net/hostprobe.h"

namespace tarvox {

NetTransport::~NetTransport() { Reap(true); }

void NetTransport::Reap(bool all) {
  // Removed exchanges collect here so that they are destroyed when done goes out of scope, after
  // the lock is released.
  std::vector<std::unique_ptr<AsyncWinHttp>> done;
  {
    std::scoped_lock lock(m_mutex);
    for (auto it = m_exchanges.begin(); it != m_exchanges.end();) {
      // With all set, every exchange is taken whether finished or not; otherwise only those whose
      // zero-length wait reports completion are taken.
      if (all || (*it)->waitForCompletion(std::chrono::milliseconds(0))) {
        done.push_back(std::move(*it));
        it = m_exchanges.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Destroyed outside the lock: destroying a running exchange cancels it and
  // waits for its callback.
}

bool NetTransport::Start(const ExchangeRequest& request,
                         std::function<void(const ExchangeResult&)> done) {
  Reap(false);
  auto http = std::make_unique<AsyncWinHttp>(m_service);
  http->Init(
      [done = std::move(done)](AsyncWinHttp& h) {
        const HttpReply reply = h.reply();
        ExchangeResult r;
        r.failed = reply.result.failed != 0;
        r.error = static_cast<uint32_t>(reply.result.error);
        if (r.failed) {
          // Only the name-not-resolved error gets its own cause; the engine's callbacks react to
          // it by switching to fallback hosts.
          r.cause = reply.result.error == kErrorNameNotResolved ? TransportError::HostNotResolved
                                                                : TransportError::Other;
        }
        r.errorText = reply.result.errorText;
        r.status = reply.status;
        r.location = reply.location;
        r.cookie = reply.cookie;
        r.body = reply.replyText;
        done(r);
        return 0;
      },
      request.userAgent);
  http->SetCookieCapture(request.captureCookie);
  http->SetConnectTimeout(request.connectTimeoutMs);
  if (!request.followRedirects) http->DisableRedirects();
  // The raw pointer stays valid after the move because the list owns the object, and the send
  // below runs outside m_mutex.
  AsyncWinHttp* raw = http.get();
  {
    std::scoped_lock lock(m_mutex);
    m_exchanges.push_back(std::move(http));
  }
  return request.post ? raw->SendPost(request.url, request.body, request.cookie)
                      : raw->SendGet(request.url);
}

void NetTransport::FlushDns() { FlushDnsCache(); }

// Shutting down the shared service ends the exchanges in flight; stopThreads calls this so that
// blocked request waits return.
void NetTransport::CancelAll() { m_service.shutdown(); }

bool NetProbes::PingIPPort(const std::string& ip, int port) { return tarvox::PingIPPort(ip, port); }

std::optional<std::string> NetProbes::DnsQuery(const std::string& server, const std::string& name) {
  std::string address;
  // A nonzero return from the lookup counts as no answer.
  if (tarvox::DnsQuery(server, name, &address) != 0) return std::nullopt;
  return address;
}

void RouteDnsFlushTo(NetworkServices* services) {
  if (services == nullptr) {
    SetSystemDnsFlushHook(nullptr);
    return;
  }
  // The hook keeps the raw pointer, so it must be routed back to nullptr before services is
  // destroyed.
  SetSystemDnsFlushHook([services] { services->FlushDnsCache(); });
}

std::string QueryApLocation(uint32_t localIp) {
  // The location is read only after the search call has returned.
  findApLocation(localIp);
  return ApLocation();
}

}  // namespace tarvox

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvox {

// What the engine needs from the world, as small interfaces: the HTTP
// client, the adapter table, the two host probes, and the window (or the
// command-line front end, or a test recorder).

struct ExchangeRequest {
  std::string url;
  bool post = false;
  std::string body;          // form body for POST
  std::string cookie;        // sent as "Cookie: ..." when not empty
  bool captureCookie = false;
  bool followRedirects = true;
  int connectTimeoutMs = 4000;
  std::string userAgent;  // empty: the client's own
};

// What kind of transport failure ended an exchange; the engine switches to
// fallback addresses only on an unresolved host name.
enum class TransportError : uint8_t { None, HostNotResolved, Other };

struct ExchangeResult {
  bool failed = false;  // transport error (or the request could not start)
  uint32_t error = 0;   // the transport's own error number, as logged
  std::string errorText;
  int status = 0;
  std::string location;  // raw Location header
  std::string cookie;    // captured Set-Cookie value
  std::string body;      // at most 1023 bytes
  TransportError cause = TransportError::None;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Starts one exchange. `done` runs exactly once: on the transport's own
  // thread when the exchange ends, or on the calling thread before Start
  // returns false when it cannot be started.
  virtual bool Start(const ExchangeRequest& request, std::function<void(const ExchangeResult&)> done) = 0;
  // Forgets cached host names (after a network change).
  virtual void FlushDns() {}
  // Ends every exchange in flight (each still calls back once).
  virtual void CancelAll() {}
};

// One adapter as the address lookup sees it.
struct AdapterAddress {
  std::string name;  // "{GUID}"
  std::array<unsigned char, 6> mac{};
  bool dhcp = false;
  // IPv4 in network byte order, 0 when unknown.
  uint32_t ip = 0;
  uint32_t mask = 0;
  uint32_t gateway = 0;
  uint32_t dns = 0;
};

class AddressSource {
 public:
  virtual ~AddressSource() = default;
  virtual std::vector<AdapterAddress> Adapters() = 0;
};

class HostProbes {
 public:
  virtual ~HostProbes() = default;
  // TCP connect within about a second; a refused connection is a failure.
  virtual bool PingIPPort(const std::string& ip, int port) = 0;
  // The first A record for `name` from the DNS server `server`, dotted.
  virtual std::optional<std::string> DnsQuery(const std::string& server,
                                              const std::string& name) = 0;
};

// Result notifications to the front end. Never blocks.
class EngineSink {
 public:
  virtual ~EngineSink() = default;
  virtual void Post(uint32_t code, intptr_t lParam) = 0;
  // Whether more can still arrive after a notification: the engine calls
  // this once each time its last queued or running action has ended, after
  // every notification that action posted. Until an entry operation of the
  // engine is called again (or a prompt is answered), nothing more is
  // posted. A front end that waits for a result ends its wait here instead
  // of at a time-out; CProcess::Busy() answers the same question on demand.
  virtual void Settled() {}
};

enum class PromptKind { Recharge, Rebind, SetPassword, CompleteProfile, Offline };

// The front end's part of a login. Every call may come from any engine
// thread and must return without waiting for a person.
class EngineUi {
 public:
  virtual ~EngineUi() = default;
  // Copies the account and password fields; true when both are non-empty.
  virtual bool GetAccount(std::string& userName, std::string& password) = 0;
  // Asks a yes/no question; `answer` runs later with true for OK.
  virtual void Ask(PromptKind kind, const std::string& text, std::function<void(bool)> answer) = 0;
  // Opens an http(s) address in the user's browser.
  virtual void OpenUrl(const std::string& url) = 0;
  // The recharge link's address ("上网充值").
  virtual std::string RechargeUrl() = 0;
  // The home-page link follows the network kind.
  virtual void SetHomeLink(const std::string& url) = 0;
  // The gateway or login host changed: the game-line configuration is stale.
  virtual void GameConfigReload() {}
};

}  // namespace tarvox

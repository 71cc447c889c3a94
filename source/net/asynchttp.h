#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tarvox {

// Capacities of what a request keeps of its reply.
constexpr size_t kReplyTextMax = 1023;    // body bytes kept; the rest is read and dropped
constexpr size_t kCookieMax = 253;        // captured cookie, and a cookie we send
constexpr size_t kLocationMax = 255;      // raw Location header value
constexpr size_t kHostNameMax = 256;      // host part of a URL
constexpr size_t kHeaderBlockMax = 8192;  // header bytes searched for the cookie

// Error numbers in HttpResult::error. A host name that cannot be resolved
// always reads 12007, whatever facility reported it, because callers switch
// to fallback addresses on exactly that number; the two numbers below mean
// the same on every system. Other transport errors carry the facility's own
// number and message: libcurl's CURLcode on Linux, WinHTTP's (or Winsock's)
// error on Windows.
constexpr int kErrorNameNotResolved = 12007;
constexpr int kErrorCancelled = 42;  // CURLE_ABORTED_BY_CALLBACK: cancelled in flight

// Connect time-out of a request that sets none.
constexpr int kDefaultConnectTimeoutMs = 60000;
// A request that moves no byte for this long while sending or receiving is
// ended with a time-out error, so that no request waits for ever.
constexpr std::chrono::seconds kDefaultTransferTimeout{30};
// Redirects followed before the request fails.
constexpr long kMaxRedirects = 10;

// Every exchange ends within an overall deadline of this many times its
// connect time-out, and never later than kExchangeDeadlineMax: a server that
// answers and then drips a byte a second must not hold a request for ever.
constexpr int kExchangeDeadlineConnectTimes = 4;
constexpr std::chrono::seconds kExchangeDeadlineMax{30};
std::chrono::milliseconds ExchangeDeadline(int connectTimeoutMs);

// Bytes of reply headers and body read at most. Past either the exchange ends
// as a transport failure (kErrorReplyTooLarge): only kReplyTextMax body bytes
// are kept, so a server that streams without end only burns a core.
constexpr size_t kReplyHeaderBytesMax = 16 * 1024;
constexpr size_t kReplyBodyBytesMax = 64 * 1024;
constexpr int kErrorReplyTooLarge = 63;  // CURLE_FILESIZE_EXCEEDED

// The facility's time-out error: no connection, no progress or the overall
// deadline (CURLE_OPERATION_TIMEDOUT; WinHTTP's 12002, Winsock's 10060).
bool IsTimeoutError(int error);
// The server's certificate or host name was refused, or TLS failed
// (CURLE_PEER_FAILED_VERIFICATION and kin; WinHTTP's 12175 or 12157).
bool IsTlsError(int error);

// User agent of the portal Internet probes.
inline constexpr char kPortalUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko";
// "Asynchronous WinHTTP/1.0 TarvoxAssist/1.1.4.6": every other request.
std::string DefaultUserAgent();

// Transport outcome: failed 1 means the exchange ended with an error and
// `error`/`errorText` say which. An HTTP error status is not a failure.
struct HttpResult {
  int failed = 0;
  int error = 0;
  std::string errorText;
};

// Everything a request collected, as one copy.
struct HttpReply {
  HttpResult result;
  int status = 0;         // 0 until a status line arrived
  std::string location;   // Location of the last redirect reply, at most kLocationMax
  std::string cookie;     // captured Set-Cookie value, at most kCookieMax
  std::string replyText;  // first kReplyTextMax body bytes
};

namespace detail {
struct HttpExchange;
struct HttpServiceAccess;
}

// One service thread per HttpService owns every transfer (libcurl's multi
// handle on Linux; WinHTTP's handles on Windows, whose status callbacks only
// queue their events for it). Other threads hand a request over through a
// locked queue and wake the thread.
//
// Ownership: a started request is shared between its AsyncWinHttp and the
// service until its completion has run; the service drops its share and every
// transport handle of the request before it calls the completion callback, so
// no transport event can reach a request after its callback, by construction.
class HttpService {
 public:
  HttpService();
  ~HttpService();  // shutdown()
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // The process-wide service every request uses unless told otherwise. Its
  // destructor at exit shuts it down, but callbacks may touch objects that
  // are gone by then: call shutdown() while they still exist.
  static HttpService& instance();

  // Cancels every queued and running request (each is called back once, with
  // kErrorCancelled) and joins the service thread. Requests started while it
  // runs fail to start (called back on their own thread). A later request
  // starts the thread again. Must not be called on the service thread.
  void shutdown();

  // Default kDefaultTransferTimeout. Applies to requests started afterwards;
  // libcurl measures it in whole seconds.
  void setTransferTimeout(std::chrono::seconds timeout);
  std::chrono::seconds transferTimeout() const;

  // PEM file of the certificate authorities https servers are checked
  // against, for requests started afterwards; empty: the system's. Checks of
  // the certificate and the host name stay on either way.
  void setCaFile(const std::string& path);

  // True on the thread that runs the completion callbacks.
  bool isServiceThread() const;

  // Loads the HTTP library and its TLS stack now, where it is loaded on
  // first use, so that a login about to start does not wait for it. Safe
  // from any thread; blocks while loading.
  static void preload();

 private:
  friend struct detail::HttpServiceAccess;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// One HTTP exchange: a GET or a form POST with an optional cookie; the reply's
// status, redirect target, cookie and the first 1023 body bytes.
//
// Threading contract:
//  - Configure and send from one thread (the requesting thread).
//  - The completion callback runs exactly once: on the service thread when the
//    exchange ends; on the calling thread, before SendGet/SendPost returns
//    false, when it cannot be started; on the destroying thread when the
//    object is destroyed before it was sent. The callback may read every
//    getter, and may destroy its own object. It must not block on work of
//    another request (it holds up the service thread).
//  - waitForCompletion() lets the requesting thread wait until the callback
//    has returned; the getters are then stable.
//  - Destroying a started object cancels the exchange and waits until its
//    callback has run (on the service thread it cancels without waiting).
//    Do not destroy it while holding a lock that the callback takes.
//
// A request of the engine, as one sequence on its own thread:
//   AsyncWinHttp req;
//   req.Init(callBack);  req.SetContext(this);  req.SetConnectTimeout(4000);
//   LogStamp("XAsync :BEFORE SendRequest");  PCS(LockId::Event);
//   if (req.SendGet(url)) {
//     LogStamp("XAsync :AFTER SendRequest");
//     req.waitForCompletion(limit);  VCS(LockId::Event);
//     LogStamp("XAsync :END SendRequest");
//   } else {
//     VCS(LockId::Event);  // the callback has already run, here
//   }
// Every exchange ends by itself (the connect time-out; the overall deadline;
// the transfer time-out without progress), so `limit` is only a backstop: destroying the object
// after it cancels the exchange, and the callback still runs once.
class AsyncWinHttp {
 public:
  using CallBack = std::function<int(AsyncWinHttp&)>;

  explicit AsyncWinHttp(HttpService& service = HttpService::instance());
  ~AsyncWinHttp();
  AsyncWinHttp(const AsyncWinHttp&) = delete;
  AsyncWinHttp& operator=(const AsyncWinHttp&) = delete;

  // Stores the callback and the user agent (empty: DefaultUserAgent()).
  // False once the exchange was sent. The setters below take effect only
  // before sending.
  bool Init(CallBack callBack, const std::string& userAgent = {});
  void SetContext(void* context);
  void* GetContext() const;
  void SetCookieCapture(bool capture);
  // Positive milliseconds; false (and unchanged) otherwise.
  bool SetConnectTimeout(int milliseconds);
  // A redirect reply is then reported instead of followed. A POST never
  // follows one: its body (a password proof) and its cookie go only to the
  // address they were meant for. A GET follows within http and https.
  void DisableRedirects();

  // Start the exchange; true if started. An object carries one exchange: a
  // second send returns false and calls nothing. Only http and https URLs
  // start; the cookie (sent as a Cookie header) must be at most kCookieMax
  // bytes without control characters.
  bool SendGet(const std::string& url);
  bool SendPost(const std::string& url, const std::string& body, const std::string& cookie = {});

  HttpResult GetResult() const;
  int GetStatus() const;
  std::string GetLocation() const;
  std::string GetCookie() const;
  std::string GetReplyText() const;
  HttpReply reply() const;

  // True once the completion callback has returned; false after `timeout`
  // (also for an object that was never sent).
  bool waitForCompletion(std::chrono::milliseconds timeout) const;

 private:
  bool send(const std::string& url, bool post, const std::string& body, const std::string& cookie);

  HttpService& m_service;
  std::shared_ptr<detail::HttpExchange> m_exchange;
};

}  // namespace tarvox

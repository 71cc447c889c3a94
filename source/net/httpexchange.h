#pragma once

// What the request object (shared) and each system's HTTP service share:
// the exchange state, the hand-over record and the reply rules.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "net/asynchttp.h"

namespace tarvox::detail {

// The part of a request that the requesting thread and the service thread
// share. Everything here is guarded by `mutex`; the callback runs outside it.
struct HttpExchange {
  enum class State { Idle, Sent, Completing, Done };

  mutable std::mutex mutex;
  mutable std::condition_variable doneCv;
  State state = State::Idle;
  std::thread::id completingThread;
  AsyncWinHttp* owner = nullptr;
  AsyncWinHttp::CallBack callBack;
  void* context = nullptr;

  std::string userAgent;
  bool captureCookie = false;
  bool followRedirects = true;
  int connectTimeoutMs = kDefaultConnectTimeoutMs;

  HttpReply reply;

  // Ends the exchange once: stores the reply, runs the callback (outside the
  // lock) and marks the exchange done. False when it had already ended.
  bool complete(HttpReply finalReply);

  // The reply the exchange has so far, marked as failed.
  HttpReply failedReply(int error, std::string text) const;
};

// What the requesting thread hands to the service thread.
struct PendingRequest {
  std::shared_ptr<HttpExchange> exchange;
  std::string url;
  bool post = false;
  std::string body;
  std::string cookie;
  std::string userAgent;
  bool captureCookie = false;
  bool followRedirects = true;
  long connectTimeoutMs = kDefaultConnectTimeoutMs;
  long transferTimeoutSec = kDefaultTransferTimeout.count();
  std::string caFile;
};

inline constexpr char kCancelledText[] = "request cancelled";

// Implemented by each system's service.
struct HttpServiceAccess {
  // False when the service cannot take the request (stopping, no thread).
  static bool submit(HttpService& service, PendingRequest&& request);
  static void cancel(HttpService& service, std::shared_ptr<HttpExchange> exchange);
  static long transferTimeoutSec(const HttpService& service);
  static std::string caFile(const HttpService& service);
  // The step name and error number of a URL the facility would refuse at
  // once (only http and https, a host of at most kHostNameMax characters);
  // nullptr when it may start.
  static const char* checkUrl(const std::string& url, int* error);
  // Error number of a cookie that cannot be sent.
  static int badArgumentError();
};

// ---- Reply rules, the same for every facility ----

bool IsRedirectStatus(int status);
std::string_view TrimLine(std::string_view s);
// The value of "Name: value" when the header line has that name (any case).
bool HeaderValue(std::string_view line, std::string_view name, std::string_view* value);
// The cookie of a header block (CRLF lines): the second Set-Cookie when there
// are several, cut to kCookieMax.
std::string ExtractSetCookie(std::string_view block);
// "HTTP/1.1 302 Found" -> 302; 0 when unreadable.
int ParseStatusLine(std::string_view line);
// A failed start: "<step> failed with error <n>".
HttpReply StartFailure(const char* step, int error);
// A cookie we send is one header value of at most kCookieMax bytes: no line
// breaks or other controls that could add headers of their own.
bool CookieSendable(const std::string& cookie);
// The console line of a reply longer than what is kept.
void NoteLongReply(size_t total);
// The text of kErrorReplyTooLarge.
std::string ReplyTooLargeText();

}  // namespace tarvox::detail

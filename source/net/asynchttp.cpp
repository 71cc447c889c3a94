/*
 * Implements AsyncWinHttp, whose state lives in an HttpExchange shared with the service thread and
 * guarded by the exchange's mutex. An exchange moves from Idle to Sent to Completing to Done.
 * complete() makes the Completing step at most once: it runs the callback outside the lock, then
 * marks Done and wakes waiters. send checks the URL and cookie, copies the settings into a
 * PendingRequest and submits it; a failure before submission still completes the exchange, so the
 * callback runs. Depending on the state, the destructor completes, cancels or waits, so it never
 * returns while another thread is still in the callback.
 */
#include "net/asynchttp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>

#include "core/encoding.h"
#include "core/log.h"
#include "net/httpexchange.h"

namespace tarvox {

namespace detail {

// A completion that finds the exchange already Completing or Done returns false. Of racing
// completions (service result, cancellation, destructor), only the first stores its reply and runs
// the callback. The callback is taken out under the lock but called after unlocking, so it may
// call getters or destroy its owner; completingThread lets the destructor recognise that case. A
// null owner skips the callback.
bool HttpExchange::complete(HttpReply finalReply) {
  AsyncWinHttp::CallBack cb;
  AsyncWinHttp* target = nullptr;
  {
    std::scoped_lock lock(mutex);
    if (state == State::Completing || state == State::Done) return false;
    reply = std::move(finalReply);
    state = State::Completing;
    completingThread = std::this_thread::get_id();
    cb = std::exchange(callBack, nullptr);
    target = owner;
  }
  if (cb && target) cb(*target);
  {
    std::scoped_lock lock(mutex);
    state = State::Done;
    doneCv.notify_all();
  }
  return true;
}

// Keeps whatever the reply already holds and overwrites only the failure fields.
HttpReply HttpExchange::failedReply(int error, std::string text) const {
  std::scoped_lock lock(mutex);
  HttpReply r = reply;
  r.result.failed = 1;
  r.result.error = error;
  r.result.errorText = std::move(text);
  return r;
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Only trailing CR and LF are removed; leading whitespace stays.
std::string_view TrimLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The name must be followed directly by a colon and is compared case-insensitively. Leading spaces
// and tabs are skipped, and the value stops at the first CR or LF. Example: "set-cookie: a=1\r"
// with name "Set-Cookie" yields "a=1".
bool HeaderValue(std::string_view line, std::string_view name, std::string_view* value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto a = static_cast<unsigned char>(line[i]);
    const auto b = static_cast<unsigned char>(name[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  std::string_view v = line.substr(name.size() + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  const size_t end = v.find_first_of("\r\n");
  *value = end == std::string_view::npos ? v : v.substr(0, end);
  return true;
}

// The gateway sends its session cookie in the second Set-Cookie header when
// it sends more than one, so the second one wins; a lone one is taken as is.
std::string ExtractSetCookie(std::string_view block) {
  // Scanning stops after the second match, so with three Set-Cookie lines the second is returned;
  // values are cut to kCookieMax bytes.
  std::string_view found[2];
  int count = 0;
  while (!block.empty() && count < 2) {
    const size_t eol = block.find('\n');
    const std::string_view line = block.substr(0, eol);
    std::string_view value;
    if (HeaderValue(line, "Set-Cookie", &value)) found[count++] = value;
    // A last line without a newline is still checked before the loop ends.
    if (eol == std::string_view::npos) break;
    block.remove_prefix(eol + 1);
  }
  if (count == 0) return {};
  const std::string_view v = found[count - 1];
  return std::string(v.substr(0, std::min(v.size(), kCookieMax)));
}

// Reads up to three digits after the first space, and any non-digit among them gives 0. Example:
// "HTTP/1.1 302 Found" gives 302; "HTTP/1.1 20" gives 20 because the line ends early; a line with
// no space gives 0.
int ParseStatusLine(std::string_view line) {
  const size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  int status = 0;
  for (size_t i = sp + 1; i < line.size() && i < sp + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// Builds a failed reply carrying the step and error, such as "SendRequest failed with error N";
// snprintf cuts the text to the 96-byte buffer.
HttpReply StartFailure(const char* step, int error) {
  HttpReply r;
  r.result.failed = 1;
  r.result.error = error;
  char text[96];
  std::snprintf(text, sizeof text, "%s failed with error %d", step, error);
  r.result.errorText = text;
  return r;
}

// Rejects a cookie longer than kCookieMax or one holding control bytes below 0x20 or DEL, which
// include CR and LF; an empty cookie passes.
bool CookieSendable(const std::string& cookie) {
  return cookie.size() <= kCookieMax && std::none_of(cookie.begin(), cookie.end(), [](char c) {
           const auto u8 = static_cast<unsigned char>(c);
           return u8 < 0x20 || u8 == 0x7f;
         });
}

void NoteLongReply(size_t total) {
  if (total + 1 > kReplyTextMax + 1) {
    char line[48];
    std::snprintf(line, sizeof line, "len is too large,%d\n", static_cast<int>(kReplyTextMax + 1));
    ConsoleEcho(line);
  }
}

std::string ReplyTooLargeText() {
  char text[96];
  std::snprintf(text, sizeof text, "reply larger than %zu header or %zu body bytes",
                kReplyHeaderBytesMax, kReplyBodyBytesMax);
  return text;
}

}  // namespace detail

using detail::HttpExchange;
using detail::HttpServiceAccess;

// The timeout is widened to long long before the multiply, then clamped to between 1 ms and
// kExchangeDeadlineMax; a zero or negative timeout gives 1 ms.
std::chrono::milliseconds ExchangeDeadline(int connectTimeoutMs) {
  const auto wanted = std::chrono::milliseconds(static_cast<long long>(connectTimeoutMs) *
                                                kExchangeDeadlineConnectTimes);
  return std::clamp<std::chrono::milliseconds>(wanted, std::chrono::milliseconds(1),
                                               kExchangeDeadlineMax);
}

std::string DefaultUserAgent() {
  return std::string("Asynchronous WinHTTP/1.0 ") + kAppName + "/" + kClientVersion;
}

// ---------------------------------------------------------------------------
// Request object

AsyncWinHttp::AsyncWinHttp(HttpService& service)
    : m_service(service), m_exchange(std::make_shared<HttpExchange>()) {
  // The owner back-pointer lets complete() pass *this to the callback; the destructor clears it.
  m_exchange->owner = this;
  m_exchange->userAgent = DefaultUserAgent();
}

AsyncWinHttp::~AsyncWinHttp() {
  const std::shared_ptr<HttpExchange> ex = m_exchange;
  std::unique_lock lock(ex->mutex);
  switch (ex->state) {
    case HttpExchange::State::Idle:
      // Never sent: the callback still runs once, with an empty result.
      lock.unlock();
      ex->complete(HttpReply{});
      lock.lock();
      break;
    case HttpExchange::State::Sent:
      lock.unlock();
      // The cancel request is made without the lock held; afterwards the exchange is either
      // completed here on the service thread or awaited until Done.
      HttpServiceAccess::cancel(m_service, ex);
      if (m_service.isServiceThread()) {
        // The service thread cannot wait for itself: end the exchange here;
        // the service drops its handles on its next turn.
        ex->complete(ex->failedReply(kErrorCancelled, detail::kCancelledText));
        lock.lock();
      } else {
        lock.lock();
        ex->doneCv.wait(lock, [&] { return ex->state == HttpExchange::State::Done; });
      }
      break;
    case HttpExchange::State::Completing:
      // Destroyed from inside its own callback: nothing is left to wait for.
      if (ex->completingThread != std::this_thread::get_id()) {
        ex->doneCv.wait(lock, [&] { return ex->state == HttpExchange::State::Done; });
      }
      break;
    case HttpExchange::State::Done:
      break;
  }
  // Cleared under the lock, so any completion arriving later finds no owner and skips the
  // callback.
  ex->owner = nullptr;
}

// Only an Idle exchange takes a callback; an empty agent falls back to DefaultUserAgent.
bool AsyncWinHttp::Init(CallBack callBack, const std::string& userAgent) {
  std::scoped_lock lock(m_exchange->mutex);
  if (m_exchange->state != HttpExchange::State::Idle) return false;
  m_exchange->callBack = std::move(callBack);
  m_exchange->userAgent = userAgent.empty() ? DefaultUserAgent() : userAgent;
  return true;
}

void AsyncWinHttp::SetContext(void* context) {
  std::scoped_lock lock(m_exchange->mutex);
  m_exchange->context = context;
}

void* AsyncWinHttp::GetContext() const {
  std::scoped_lock lock(m_exchange->mutex);
  return m_exchange->context;
}

void AsyncWinHttp::SetCookieCapture(bool capture) {
  std::scoped_lock lock(m_exchange->mutex);
  m_exchange->captureCookie = capture;
}

// A non-positive value is refused and the previous timeout kept.
bool AsyncWinHttp::SetConnectTimeout(int milliseconds) {
  if (milliseconds <= 0) return false;
  std::scoped_lock lock(m_exchange->mutex);
  m_exchange->connectTimeoutMs = milliseconds;
  return true;
}

void AsyncWinHttp::DisableRedirects() {
  std::scoped_lock lock(m_exchange->mutex);
  m_exchange->followRedirects = false;
}

bool AsyncWinHttp::SendGet(const std::string& url) { return send(url, false, {}, {}); }

bool AsyncWinHttp::SendPost(const std::string& url, const std::string& body,
                            const std::string& cookie) {
  return send(url, true, body, cookie);
}

bool AsyncWinHttp::send(const std::string& url, bool post, const std::string& body,
                        const std::string& cookie) {
  // A local share: the callback of a start failure may destroy this object.
  const std::shared_ptr<HttpExchange> ex = m_exchange;
  // Settings are copied under the lock, so setters called later do not change a request already
  // built.
  detail::PendingRequest r;
  {
    std::scoped_lock lock(ex->mutex);
    if (ex->state != HttpExchange::State::Idle) return false;
    r.userAgent = ex->userAgent;
    r.captureCookie = ex->captureCookie;
    r.followRedirects = ex->followRedirects;
    r.connectTimeoutMs = ex->connectTimeoutMs;
  }
  // A bad URL or unsendable cookie completes the exchange at once with a StartFailure, so the
  // callback still runs and send returns false. The exchange is then Done, so this object cannot
  // send again.
  int error = 0;
  const char* step = HttpServiceAccess::checkUrl(url, &error);
  if (step == nullptr && !detail::CookieSendable(cookie)) {
    step = "AddCookie";
    error = HttpServiceAccess::badArgumentError();
  }
  if (step != nullptr) {
    ex->complete(detail::StartFailure(step, error));
    return false;
  }
  r.exchange = ex;
  r.url = url;
  r.post = post;
  r.body = body;
  r.cookie = cookie;
  r.transferTimeoutSec = HttpServiceAccess::transferTimeoutSec(m_service);
  r.caFile = HttpServiceAccess::caFile(m_service);
  {
    std::scoped_lock lock(ex->mutex);
    ex->state = HttpExchange::State::Sent;
  }
  // If the service refuses the request, the exchange completes with kErrorCancelled as its error.
  if (!HttpServiceAccess::submit(m_service, std::move(r))) {
    ex->complete(detail::StartFailure("SendRequest", kErrorCancelled));
    return false;
  }
  return true;
}

// Each getter copies under the mutex, so it can run on any thread while the service thread writes
// the reply.
HttpResult AsyncWinHttp::GetResult() const {
  std::scoped_lock lock(m_exchange->mutex);
  return m_exchange->reply.result;
}

int AsyncWinHttp::GetStatus() const {
  std::scoped_lock lock(m_exchange->mutex);
  return m_exchange->reply.status;
}

std::string AsyncWinHttp::GetLocation() const {
  std::scoped_lock lock(m_exchange->mutex);
  return m_exchange->reply.location;
}

std::string AsyncWinHttp::GetCookie() const {
  std::scoped_lock lock(m_exchange->mutex);
  return m_exchange->reply.cookie;
}

std::string AsyncWinHttp::GetReplyText() const {
  std::scoped_lock lock(m_exchange->mutex);
  return m_exchange->reply.replyText;
}

HttpReply AsyncWinHttp::reply() const {
  std::scoped_lock lock(m_exchange->mutex);
  return m_exchange->reply;
}

// Returns true once Done within the timeout. A Completing exchange does not count, so waiting from
// inside its own callback times out and returns false.
bool AsyncWinHttp::waitForCompletion(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_exchange->mutex);
  return m_exchange->doneCv.wait_for(
      lock, timeout, [&] { return m_exchange->state == HttpExchange::State::Done; });
}

}  // namespace tarvox

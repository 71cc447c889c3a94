#include "net/asynchttp.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/log.h"
#include "core/threadtune.h"
#include "net/httpexchange.h"
#include "net/posix/curlapi.h"

namespace tarvox {

using detail::HttpExchange;
using detail::PendingRequest;
using namespace detail;

namespace {

constexpr int kIdlePollMs = 1000;
// With nothing in flight the thread sleeps until a request or a stop wakes
// it (curl_multi_wakeup), so an idle client costs no wake-ups.
constexpr int kIdleWaitMs = 3600 * 1000;

struct CurlEasyDeleter {
  void operator()(CURL* c) const { Curl().easy_cleanup(c); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* m) const { Curl().multi_cleanup(m); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* u) const { Curl().url_cleanup(u); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { Curl().free(s); }
};

// One running request; owned and touched by the service thread only. curl
// keeps pointers into it, so it never moves (held by unique_ptr) and the easy
// handle is declared last so that it is cleaned up first.
struct Transfer {
  std::shared_ptr<HttpExchange> exchange;
  std::string body;
  std::unique_ptr<curl_slist, CurlSlistDeleter> headers;
  bool captureCookie = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string replyText;
  size_t total = 0;
  int responseStatus = 0;   // status line of the response being received
  std::string headerBlock;  // header lines of that response
  std::string location;
  size_t headerBytes = 0;
  bool tooLarge = false;  // ended by kReplyHeaderBytesMax or kReplyBodyBytesMax
  std::unique_ptr<CURL, CurlEasyDeleter> easy;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  t->headerBytes += len;
  if (t->headerBytes > kReplyHeaderBytesMax) {
    t->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  const std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new response (after a followed redirect or an interim reply): the
    // cookie rule looks at the last response's headers only.
    t->headerBlock.clear();
    t->responseStatus = ParseStatusLine(line);
  } else if (std::string_view value;
             IsRedirectStatus(t->responseStatus) && HeaderValue(line, "Location", &value)) {
    t->location.assign(value.substr(0, std::min(value.size(), kLocationMax)));
    WriteLog(0, kLogDebug, "Location:[%s]", t->location.c_str());
  }
  // Whole lines only, as long as they fit: a cut line could yield a cut cookie.
  const std::string_view trimmed = TrimLine(line);
  if (t->headerBlock.size() + trimmed.size() + 2 <= kHeaderBlockMax) {
    t->headerBlock.append(trimmed);
    t->headerBlock.append("\r\n");
  }
  return len;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  t->total += len;
  if (t->replyText.size() < kReplyTextMax) {
    t->replyText.append(data, std::min(len, kReplyTextMax - t->replyText.size()));
  }
  if (t->total > kReplyBodyBytesMax) {
    t->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  return len;  // up to the cap the rest is read and dropped
}

HttpReply FinalReply(Transfer& t, CURLcode code) {
  HttpReply r;
  long status = 0;
  Curl().easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  r.location = t.location;
  r.replyText = std::move(t.replyText);
  NoteLongReply(t.total);
  if (t.captureCookie) r.cookie = ExtractSetCookie(t.headerBlock);
  if (code != CURLE_OK && t.tooLarge) {
    r.result.failed = 1;
    r.result.error = kErrorReplyTooLarge;
    r.result.errorText = ReplyTooLargeText();
  } else if (code != CURLE_OK) {
    r.result.failed = 1;
    r.result.error =
        code == CURLE_COULDNT_RESOLVE_HOST ? kErrorNameNotResolved : static_cast<int>(code);
    r.result.errorText = t.errorBuffer[0] ? t.errorBuffer : Curl().easy_strerror(code);
  }
  return r;
}

// Checks what the request would otherwise fail on at once: the URL (http or
// https, a host of at most kHostNameMax characters).
const char* CheckUrl(const std::string& url, int* error) {
  if (LoadCurl() == nullptr) {
    *error = CURLE_FAILED_INIT;
    return "LoadCurl";
  }
  *error = CURLE_URL_MALFORMAT;
  if (url.find('\0') != std::string::npos) return "ParseUrl";
  std::unique_ptr<CURLU, CurlUrlDeleter> u(Curl().url());
  if (!u || Curl().url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "ParseUrl";
  char* raw = nullptr;
  if (Curl().url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return "ParseUrl";
  const std::unique_ptr<char, CurlStringDeleter> scheme(raw);
  if (std::string_view(scheme.get()) != "http" && std::string_view(scheme.get()) != "https") {
    *error = CURLE_UNSUPPORTED_PROTOCOL;
    return "ParseUrl";
  }
  raw = nullptr;
  if (Curl().url_get(u.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return "ParseUrl";
  const std::unique_ptr<char, CurlStringDeleter> host(raw);
  const size_t hostLen = std::string_view(host.get()).size();
  if (hostLen == 0 || hostLen > kHostNameMax) return "ParseUrl";
  *error = 0;
  return nullptr;
}

}  // namespace

bool IsTimeoutError(int error) { return error == CURLE_OPERATION_TIMEDOUT; }

bool IsTlsError(int error) {
  return error == CURLE_PEER_FAILED_VERIFICATION || error == CURLE_SSL_CONNECT_ERROR ||
         error == CURLE_SSL_CERTPROBLEM || error == CURLE_SSL_CACERT_BADFILE;
}

// ---------------------------------------------------------------------------
// Service

struct HttpService::Impl {
  mutable std::mutex mutex;
  // Guarded by `mutex`. `multi` exists while the thread runs; other threads
  // use it only for curl_multi_wakeup, under the mutex.
  std::unique_ptr<CURLM, CurlMultiDeleter> multi;
  std::thread thread;
  bool running = false;
  bool stopping = false;
  std::vector<PendingRequest> pending;
  std::vector<std::shared_ptr<HttpExchange>> cancels;

  std::atomic<std::thread::id> threadId{};
  std::atomic<long> transferTimeoutSec{kDefaultTransferTimeout.count()};
  std::string caFile;  // guarded by `mutex`
  std::mutex shutdownMutex;  // one shutdown at a time

  ~Impl() { shutdown(); }

  bool submit(PendingRequest&& request);
  void cancel(std::shared_ptr<HttpExchange> exchange);
  void shutdown();
  void run(CURLM* m);
};

bool HttpService::Impl::submit(PendingRequest&& request) {
  std::scoped_lock lock(mutex);
  if (stopping) return false;
  if (!running) {
    multi.reset(Curl().multi_init());
    if (!multi) return false;
    try {
      thread = std::thread([this, m = multi.get()] {
        NameThisThread("tarvox-http");
        threadId.store(std::this_thread::get_id());
        run(m);
      });
    } catch (const std::system_error& e) {
      WriteLog(0, kLogError, "%s: cannot start the HTTP thread: %s", "HttpService", e.what());
      multi.reset();
      return false;
    }
    running = true;
  }
  pending.push_back(std::move(request));
  Curl().multi_wakeup(multi.get());
  return true;
}

void HttpService::Impl::cancel(std::shared_ptr<HttpExchange> exchange) {
  std::scoped_lock lock(mutex);
  if (!running) return;
  cancels.push_back(std::move(exchange));
  Curl().multi_wakeup(multi.get());
}

void HttpService::Impl::shutdown() {
  if (threadId.load() == std::this_thread::get_id()) {
    WriteLog(0, kLogError, "%s: shutdown on the HTTP thread ignored", "HttpService");
    return;
  }
  std::scoped_lock serial(shutdownMutex);
  std::thread t;
  {
    std::scoped_lock lock(mutex);
    if (!running) return;
    stopping = true;
    Curl().multi_wakeup(multi.get());
    t = std::move(thread);
  }
  t.join();
  std::scoped_lock lock(mutex);
  multi.reset();
  pending.clear();
  cancels.clear();  // cancels of exchanges that had already ended
  threadId.store(std::thread::id{});
  running = false;
  stopping = false;
}

namespace {

using TransferList = std::vector<std::unique_ptr<Transfer>>;

// Creates the easy handle and adds it to the multi handle; on failure the
// exchange ends here with the error.
void StartTransfer(CURLM* multi, PendingRequest&& r, TransferList& active) {
  auto t = std::make_unique<Transfer>();
  t->exchange = std::move(r.exchange);
  t->body = std::move(r.body);
  t->captureCookie = r.captureCookie;
  t->easy.reset(Curl().easy_init());
  CURL* e = t->easy.get();
  if (!e) {
    t->exchange->complete(StartFailure("curl_easy_init", CURLE_OUT_OF_MEMORY));
    return;
  }
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = Curl().easy_setopt(e, option, value);
  };
  set(CURLOPT_URL, r.url.c_str());
  set(CURLOPT_PRIVATE, static_cast<void*>(t.get()));
  set(CURLOPT_ERRORBUFFER, t->errorBuffer);
  set(CURLOPT_NOSIGNAL, 1L);
  // Only web traffic, also after a redirect; certificates stay checked (the
  // library default); no proxy taken from the environment.
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_PROXY, "");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!r.caFile.empty()) set(CURLOPT_CAINFO, r.caFile.c_str());
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_USERAGENT, r.userAgent.c_str());
  set(CURLOPT_CONNECTTIMEOUT_MS, r.connectTimeoutMs);
  set(CURLOPT_TIMEOUT_MS,
      static_cast<long>(ExchangeDeadline(static_cast<int>(r.connectTimeoutMs)).count()));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, r.transferTimeoutSec);
  set(CURLOPT_FOLLOWLOCATION, r.followRedirects && !r.post ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // Each exchange stands alone: its own connection and its own name lookup,
  // so nothing learnt behind a login page outlives the login.
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
  if (!r.cookie.empty()) set(CURLOPT_COOKIE, r.cookie.c_str());
  if (r.post) {
    curl_slist* list = nullptr;
    for (const char* h :
         {"Accept: */*", "Content-type: application/x-www-form-urlencoded", "Expect:"}) {
      curl_slist* next = Curl().slist_append(list, h);
      if (!next) break;
      list = next;
    }
    t->headers.reset(list);
    set(CURLOPT_HTTPHEADER, t->headers.get());
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE, static_cast<long>(t->body.size()));
    set(CURLOPT_POSTFIELDS, t->body.c_str());
  }
  if (rc != CURLE_OK) {
    t->exchange->complete(StartFailure("curl_easy_setopt", static_cast<int>(rc)));
    return;
  }
  if (Curl().multi_add_handle(multi, e) != CURLM_OK) {
    t->exchange->complete(StartFailure("curl_multi_add_handle", CURLE_FAILED_INIT));
    return;
  }
  active.push_back(std::move(t));
}

// Takes the transfer out, drops every curl handle of it, then calls back:
// the callback may start or destroy other requests.
void EndTransfer(CURLM* multi, TransferList& active, size_t index, const CURLcode* code) {
  std::unique_ptr<Transfer> t = std::move(active[index]);
  active[index] = std::move(active.back());
  active.pop_back();
  Curl().multi_remove_handle(multi, t->easy.get());
  std::shared_ptr<HttpExchange> exchange = std::move(t->exchange);
  HttpReply reply;
  if (code) {
    reply = FinalReply(*t, *code);
  } else {
    reply = FinalReply(*t, CURLE_OK);
    reply.result = {1, kErrorCancelled, kCancelledText};
  }
  t.reset();
  exchange->complete(std::move(reply));
}

template <typename Pred>
size_t FindTransfer(const TransferList& active, Pred pred) {
  for (size_t i = 0; i < active.size(); ++i) {
    if (pred(*active[i])) return i;
  }
  return active.size();
}

}  // namespace

void HttpService::Impl::run(CURLM* m) {
  TransferList active;
  for (;;) {
    std::vector<PendingRequest> batch;
    std::vector<std::shared_ptr<HttpExchange>> cancelBatch;
    bool stop = false;
    {
      std::scoped_lock lock(mutex);
      batch.swap(pending);
      cancelBatch.swap(cancels);
      stop = stopping;
    }
    if (stop) {
      for (auto& r : batch) {
        r.exchange->complete(r.exchange->failedReply(kErrorCancelled, kCancelledText));
      }
      while (!active.empty()) EndTransfer(m, active, active.size() - 1, nullptr);
      return;
    }
    for (auto& r : batch) StartTransfer(m, std::move(r), active);
    for (auto& ex : cancelBatch) {
      const size_t i = FindTransfer(active, [&](const Transfer& t) { return t.exchange == ex; });
      if (i < active.size()) EndTransfer(m, active, i, nullptr);
    }

    int stillRunning = 0;
    Curl().multi_perform(m, &stillRunning);
    std::vector<std::pair<CURL*, CURLcode>> done;
    int left = 0;
    while (CURLMsg* msg = Curl().multi_info_read(m, &left)) {
      if (msg->msg == CURLMSG_DONE) done.emplace_back(msg->easy_handle, msg->data.result);
    }
    for (const auto& finished : done) {
      CURL* easy = finished.first;
      const size_t i =
          FindTransfer(active, [easy](const Transfer& t) { return t.easy.get() == easy; });
      if (i < active.size()) EndTransfer(m, active, i, &finished.second);
    }
    Curl().multi_poll(m, nullptr, 0, active.empty() ? kIdleWaitMs : kIdlePollMs, nullptr);
  }
}

HttpService::HttpService() : m_impl(std::make_unique<Impl>()) {}

HttpService::~HttpService() = default;

HttpService& HttpService::instance() {
  static HttpService service;
  return service;
}

void HttpService::shutdown() { m_impl->shutdown(); }

void HttpService::preload() { LoadCurl(); }

void HttpService::setTransferTimeout(std::chrono::seconds timeout) {
  m_impl->transferTimeoutSec.store(std::max<long>(1, static_cast<long>(timeout.count())));
}

std::chrono::seconds HttpService::transferTimeout() const {
  return std::chrono::seconds(m_impl->transferTimeoutSec.load());
}

void HttpService::setCaFile(const std::string& path) {
  std::scoped_lock lock(m_impl->mutex);
  m_impl->caFile = path;
}

bool HttpService::isServiceThread() const {
  return m_impl->threadId.load() == std::this_thread::get_id();
}

// ---------------------------------------------------------------------------
// What the shared request object asks of the service

namespace detail {

bool HttpServiceAccess::submit(HttpService& service, PendingRequest&& request) {
  return service.m_impl->submit(std::move(request));
}

void HttpServiceAccess::cancel(HttpService& service, std::shared_ptr<HttpExchange> exchange) {
  service.m_impl->cancel(std::move(exchange));
}

long HttpServiceAccess::transferTimeoutSec(const HttpService& service) {
  return service.m_impl->transferTimeoutSec.load();
}

std::string HttpServiceAccess::caFile(const HttpService& service) {
  std::scoped_lock lock(service.m_impl->mutex);
  return service.m_impl->caFile;
}

const char* HttpServiceAccess::checkUrl(const std::string& url, int* error) {
  return CheckUrl(url, error);
}

int HttpServiceAccess::badArgumentError() { return CURLE_BAD_FUNCTION_ARGUMENT; }

}  // namespace detail

}  // namespace tarvox

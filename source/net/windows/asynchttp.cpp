// The HTTP service on WinHTTP in asynchronous mode. WinHTTP reports on its
// own threads; its status callback only copies each event into the service's
// queue. One service thread drives every request from there (receive the
// response, read the body, follow a redirect, end on a deadline) and runs the
// completion callbacks, so callers see the same threading as on Linux.

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "core/threadtune.h"
#include "core/windows/widetext.h"
#include "net/asynchttp.h"
#include "net/httpexchange.h"
#include "net/windows/tlspin.h"
#include "net/windows/winhttpevents.h"

namespace tarvox {

using namespace detail;

namespace {

using Clock = std::chrono::steady_clock;

// Largest single read; also the size of each channel's read buffer, and every read is clamped to
// it.
constexpr DWORD kReadBlock = 16384;
// Our own event: the server's chain does not lead to the pinned authority.
constexpr DWORD kStatusCertificateRefused = 0x80000000u;
// Wine reports a receive time-out as Winsock's WSAETIMEDOUT.
constexpr DWORD kWinsockTimedOut = 10060;
// Longest sleep of the service thread; deadlines of active transfers shorten it.
constexpr auto kIdleWait = std::chrono::hours(1);

// One event of WinHTTP, copied for the service thread.
struct Event {
  // Matches the event to the transfer whose current request handle it came from.
  uint64_t id = 0;
  // A WinHTTP callback status, or kStatusCertificateRefused.
  DWORD status = 0;
  // Filled for REQUEST_ERROR only: the failed call and its error.
  DWORD api = 0;
  DWORD error = 0;
  DWORD bytes = 0;   // announced as available
  std::string data;  // bytes of a read
};

// What WinHTTP's threads and the requesting threads hand to the service
// thread; one mutex for all of it.
struct Queue {
  // Guards every field below; taken by WinHTTP's threads, the requesting threads and the service
  // thread.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Event> events;
  // Submitted requests not yet started by the service thread.
  std::vector<PendingRequest> pending;
  // Exchanges whose cancel was asked for; matched against active transfers on the service thread.
  std::vector<std::shared_ptr<HttpExchange>> cancels;
  // Set by shutdown; submit refuses while it is set.
  bool stopping = false;

  // Notifies after unlocking, so the woken service thread can take the mutex at once.
  void post(Event e) {
    {
      std::scoped_lock lock(mutex);
      events.push_back(std::move(e));
    }
    cv.notify_all();
  }
};

// A request handle's way back to its service. WinHTTP hands the channel's
// address back with every event; the registry tells live channels from
// stale ones. A channel stays registered until its handle's closing event,
// WinHTTP's last word about the handle, so the read buffer and the body stay
// valid for as long as WinHTTP may use them.
struct Channel {
  // Shared, so the queue outlives the service if WinHTTP reports late.
  std::shared_ptr<Queue> queue;
  uint64_t id = 0;
  // The request body; WinHttpSendRequest keeps reading it after it returns, so it lives here and
  // not in the Transfer.
  std::string body;
  std::wstring host;
  // Null for plain http and when no CA file was given; then no chain check runs.
  std::shared_ptr<PinnedRoots> pinned;
  // Shared with Transfer::closed so the handle is closed once, by whichever side gets there first.
  std::shared_ptr<std::atomic<bool>> closed;  // the request handle was closed
  // WinHttpReadData writes here; valid until HANDLE_CLOSING erases the channel.
  std::array<char, kReadBlock> buffer{};
};

struct Registry {
  std::mutex mutex;
  // Keyed by the channel's address, which is also the request handle's context value.
  std::map<const Channel*, std::unique_ptr<Channel>> channels;
};

Registry& Channels() {
  // Never deleted, so no static destructor runs while WinHTTP may still call OnStatus.
  static auto* r = new Registry();  // WinHTTP may report until the process ends
  return *r;
}

// Closes handles on a thread of its own: closing a request whose read is
// under way may wait for that read (Wine's does, until the server sends),
// and the service thread must never wait for a server.
class Closer {
 public:
  // Never deleted; its thread is detached and runs until the process ends.
  static Closer& instance() {
    static auto* c = new Closer();  // runs until the process ends
    return *c;
  }
  // A null handle is ignored; the call only queues the handle and returns without waiting.
  void close(HINTERNET h) {
    if (h == nullptr) return;
    {
      std::scoped_lock lock(m_mutex);
      m_handles.push_back(h);
    }
    m_cv.notify_one();
  }

 private:
  // Handles are closed one at a time in the order given; a slow close delays those behind it, not
  // the service thread.
  Closer() {
    std::thread([this] {
      NameThisThread("tarvox-http-close");
      for (;;) {
        HINTERNET h = nullptr;
        {
          std::unique_lock lock(m_mutex);
          m_cv.wait(lock, [&] { return !m_handles.empty(); });
          h = m_handles.front();
          m_handles.pop_front();
        }
        WinHttpCloseHandle(h);
      }
    }).detach();
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<HINTERNET> m_handles;
};

// Closes at most once per request handle: the exchange on `closed` lets only the first caller,
// this or OnStatus, pass.
void CloseRequestOnce(HINTERNET request, const std::shared_ptr<std::atomic<bool>>& closed) {
  if (request != nullptr && !closed->exchange(true)) Closer::instance().close(request);
}

// Runs on WinHTTP's threads. The registry lock is held while the channel is read, so
// HANDLE_CLOSING cannot erase it meanwhile; a closed channel is destroyed only when `gone` goes
// out of scope, after the lock is released.
void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                       DWORD length) {
  // Only request handles get a context value (openHop); events of the session and connect handles
  // come with 0.
  if (context == 0) return;
  const auto* key = reinterpret_cast<const Channel*>(context);
  std::unique_ptr<Channel> gone;
  std::shared_ptr<Queue> queue;
  Event e;
  {
    Registry& r = Channels();
    std::scoped_lock lock(r.mutex);
    const auto it = r.channels.find(key);
    // Not registered: a channel already erased by its closing event.
    if (it == r.channels.end()) return;
    Channel& ch = *it->second;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
      gone = std::move(it->second);
      r.channels.erase(it);
    } else {
      e.id = ch.id;
      e.status = status;
      switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
          // Before a byte of the request leaves: a server whose chain does
          // not end in the pinned authority gets nothing, not even headers.
          if (!ch.pinned || ChainIsPinned(handle, *ch.pinned, ch.host)) return;
          e.status = kStatusCertificateRefused;
          // At once, on this thread: the request must not go out meanwhile.
          if (!ch.closed->exchange(true)) WinHttpCloseHandle(handle);
          break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
          e.data.assign(static_cast<const char*>(info), length);
          break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
          // For DATA_AVAILABLE `info` points at a DWORD byte count.
          e.bytes = *static_cast<const DWORD*>(info);
          break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
          const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
          e.api = static_cast<DWORD>(result->dwResult);
          e.error = result->dwError;
          break;
        }
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
          break;
        default:
          // Every other status is dropped here and never reaches the service thread.
          return;
      }
      queue = ch.queue;
    }
  }
  // Posted after the registry lock is released, so the queue's mutex is never taken inside the
  // registry's.
  if (queue) queue->post(std::move(e));
}

// Names the call a REQUEST_ERROR reports, for the error text.
const char* ApiName(DWORD api) {
  switch (api) {
    case API_RECEIVE_RESPONSE: return "API_RECEIVE_RESPONSE";
    case API_QUERY_DATA_AVAILABLE: return "API_QUERY_DATA_AVAILABLE";
    case API_READ_DATA: return "API_READ_DATA";
    case API_WRITE_DATA: return "API_WRITE_DATA";
    case API_SEND_REQUEST: return "API_SEND_REQUEST";
    default: return "Unknown function";
  }
}

// `location` read against `base` (an absolute http(s) URL).
std::string ResolveLocation(const std::string& base, const std::string& location) {
  const size_t schemeEnd = base.find("://");
  if (location.find("://") != std::string::npos) return location;
  if (schemeEnd == std::string::npos) return location;
  if (location.starts_with("//")) return base.substr(0, schemeEnd + 1) + location;
  const size_t pathStart = base.find('/', schemeEnd + 3);
  const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
  if (location.starts_with("/")) return origin + location;
  std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  // The path begins with '/', so rfind finds one and the path keeps up to its last directory.
  path = path.substr(0, path.rfind('/') + 1);
  return origin + path + location;
}

// One running request; owned and touched by the service thread only.
struct Transfer {
  std::shared_ptr<HttpExchange> exchange;
  PendingRequest request;
  std::string url;  // of the current hop
  std::string host;  // of the current hop
  // Redirects followed so far; compared with kMaxRedirects.
  int hops = 0;
  // Changes with each hop, so events of a closed hop match no transfer.
  uint64_t id = 0;  // of the current request handle
  HINTERNET session = nullptr;
  HINTERNET connect = nullptr;
  HINTERNET handle = nullptr;
  // Cleared when the hop closes, or when the callback closed the handle for a refused certificate.
  Channel* channel = nullptr;  // of `handle`; valid until it is closed
  std::shared_ptr<std::atomic<bool>> closed;
  std::shared_ptr<PinnedRoots> pinned;
  Clock::time_point deadline;
  // Until true only the exchange's deadline applies; after it, also the transfer time-out between
  // progress events.
  bool sent = false;  // the request went out: progress is watched
  Clock::time_point lastProgress;
  int status = 0;
  std::string location;
  std::string headerBlock;
  std::string replyText;
  // Every body byte received, also those beyond what replyText keeps; checked against
  // kReplyBodyBytesMax.
  size_t total = 0;
  // Name of the call under way, used in every error text and in time-out reports.
  std::string step = "WinHttpOpen";
};

using TransferList = std::vector<std::unique_ptr<Transfer>>;

// Ends one hop: closes the request and connect handles but keeps the session for a redirect's next
// hop.
void CloseHop(Transfer& t) {
  if (t.handle) CloseRequestOnce(t.handle, t.closed);
  t.handle = nullptr;
  t.channel = nullptr;
  Closer::instance().close(t.connect);
  t.connect = nullptr;
}

// Ends the transfer: the hop and then the session, each handed to the Closer.
void CloseAll(Transfer& t) {
  CloseHop(t);
  Closer::instance().close(t.session);
  t.session = nullptr;
}

// A reply from whatever has arrived so far; the cookie is taken from the last hop's headers and
// only when the request asked for it.
HttpReply ReplyOf(Transfer& t) {
  HttpReply r;
  r.status = t.status;
  r.location = t.location;
  r.replyText = t.replyText;
  if (t.request.captureCookie) r.cookie = ExtractSetCookie(t.headerBlock);
  return r;
}

HttpReply Failed(Transfer& t, int error, std::string text) {
  HttpReply r = ReplyOf(t);
  r.result = {1, error, std::move(text)};
  return r;
}

// Example: step "WinHttpConnect" and error 5 give "WinHttpConnect failed with error 5".
std::string StepFailedText(const std::string& step, DWORD error) {
  char text[128];
  std::snprintf(text, sizeof text, "%s failed with error %lu", step.c_str(),
                static_cast<unsigned long>(error));
  return text;
}

}  // namespace

// Requesting threads hand work over through `queue`; the service thread alone touches transfers
// and WinHTTP handles after start.
struct HttpService::Impl {
  std::shared_ptr<Queue> queue = std::make_shared<Queue>();
  std::thread thread;  // guarded by queue->mutex, as is `running`
  bool running = false;
  // Written by the service thread itself and read without the queue lock, so shutdown and
  // isServiceThread can tell whether they run on it.
  std::atomic<std::thread::id> threadId{};
  // Kept at 1 or more by setTransferTimeout.
  std::atomic<long> transferTimeoutSec{kDefaultTransferTimeout.count()};
  std::mutex settingsMutex;
  std::string caFile;
  std::mutex shutdownMutex;
  // Starts at 1; each hop takes the next number.
  uint64_t nextId = 1;  // service thread only

  ~Impl() { shutdown(); }

  bool submit(PendingRequest&& request);
  void cancel(std::shared_ptr<HttpExchange> exchange);
  void shutdown();
  void run();

  // Service thread.
  void start(PendingRequest&& r, TransferList& active);
  bool openHop(Transfer& t);
  void end(TransferList& active, size_t index, HttpReply reply);
  bool readMore(Transfer& t, HttpReply* failure);
};

// The service thread starts lazily with the first request, under the queue lock, so two submits
// cannot both start one. While shutdown is under way the request is refused.
bool HttpService::Impl::submit(PendingRequest&& request) {
  {
    std::scoped_lock lock(queue->mutex);
    if (queue->stopping) return false;
    if (!running) {
      try {
        thread = std::thread([this] {
          NameThisThread("tarvox-http");
          threadId.store(std::this_thread::get_id());
          run();
        });
      } catch (const std::system_error& e) {
        WriteLog(0, kLogError, "%s: cannot start the HTTP thread: %s", "HttpService", e.what());
        return false;
      }
      running = true;
    }
    queue->pending.push_back(std::move(request));
  }
  queue->cv.notify_all();
  return true;
}

// Before any thread has run there is nothing to cancel, and the request is dropped.
void HttpService::Impl::cancel(std::shared_ptr<HttpExchange> exchange) {
  {
    std::scoped_lock lock(queue->mutex);
    if (!running) return;
    queue->cancels.push_back(std::move(exchange));
  }
  queue->cv.notify_all();
}

// Refused on the service thread, where join would wait for itself. The thread is moved out under
// the lock and joined without it, so run can still take the lock to see `stopping`; afterwards
// everything is reset, so a later submit starts a fresh thread. shutdownMutex keeps two shutdowns
// from overlapping.
void HttpService::Impl::shutdown() {
  if (threadId.load() == std::this_thread::get_id()) {
    WriteLog(0, kLogError, "%s: shutdown on the HTTP thread ignored", "HttpService");
    return;
  }
  std::scoped_lock serial(shutdownMutex);
  std::thread t;
  {
    std::scoped_lock lock(queue->mutex);
    if (!running) return;
    queue->stopping = true;
    t = std::move(thread);
  }
  queue->cv.notify_all();
  t.join();
  std::scoped_lock lock(queue->mutex);
  queue->pending.clear();
  queue->cancels.clear();
  queue->events.clear();
  threadId.store(std::thread::id{});
  running = false;
  queue->stopping = false;
}

// Opens one hop: connect, request handle, channel, options, send. On false t.step names the failed
// call and GetLastError holds its error, which the SplitUrl branch puts there itself.
bool HttpService::Impl::openHop(Transfer& t) {
  UrlParts parts;
  int error = 0;
  t.step = "WinHttpCrackURL";
  if (SplitUrl(t.url, &parts, &error) != nullptr) {
    SetLastError(static_cast<DWORD>(error));
    return false;
  }
  t.host = Narrow(parts.host);
  t.step = "WinHttpConnect";
  t.connect = WinHttpConnect(t.session, parts.host.c_str(), parts.port, 0);
  if (!t.connect) return false;
  t.step = "WinHttpOpenRequest";
  const DWORD flags = (parts.https ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_REFRESH;
  t.handle = WinHttpOpenRequest(t.connect, t.request.post ? L"POST" : L"GET",
                                parts.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (!t.handle) return false;
  // A new flag per hop; the previous hop's handle keeps its own.
  t.closed = std::make_shared<std::atomic<bool>>(false);

  auto channel = std::make_unique<Channel>();
  channel->queue = queue;
  channel->id = t.id = nextId++;
  channel->body = t.request.post ? t.request.body : std::string();
  channel->host = parts.host;
  channel->pinned = parts.https ? t.pinned : nullptr;
  channel->closed = t.closed;
  // Registered before the context is set and before the send, so the first event of this handle
  // already finds its channel.
  t.channel = channel.get();
  {
    Registry& r = Channels();
    std::scoped_lock lock(r.mutex);
    r.channels.emplace(channel.get(), std::move(channel));
  }
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(t.channel);
  t.step = "WinHttpSetOption";
  if (!WinHttpSetOption(t.handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
    return false;
  // Redirects are followed here (GET only, http and https only); WinHTTP's
  // own cookie jar and sign-on stay out; every exchange has its own
  // connection.
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES |
                   WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
  if (!WinHttpSetOption(t.handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled))
    return false;
  // WinHttpSetTimeouts leaves the wait for the headers open on some systems.
  DWORD receiveMs = static_cast<DWORD>(t.request.transferTimeoutSec * 1000);
  WinHttpSetOption(t.handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveMs,
                   sizeof receiveMs);
  // Only https hops with a CA file get the chain check.
  if (parts.https && t.pinned) {
    // The pinned authority is not a system root: the chain is checked
    // against it before the request goes out (OnStatus). Names and dates
    // stay checked by WinHTTP as well.
    if (!WaiveUnknownAuthority(t.handle)) return false;
  }
  std::wstring headers;
  if (t.request.post) {
    headers = L"Accept: */*\r\nContent-type: application/x-www-form-urlencoded\r\n";
    if (!t.request.cookie.empty()) headers += L"Cookie: " + Widen(t.request.cookie) + L"\r\n";
  }
  t.step = "WinHttpSendRequest";
  const DWORD bodyLength = static_cast<DWORD>(t.channel->body.size());
  // A header length of -1 tells WinHTTP the headers end with a null character; the body goes whole
  // with the send, its length given as the total, so no WinHttpWriteData follows.
  if (!WinHttpSendRequest(t.handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1L),
                          bodyLength ? t.channel->body.data() : WINHTTP_NO_REQUEST_DATA,
                          bodyLength, bodyLength, context))
    return false;
  return true;
}

// Sets up a transfer and sends its first hop; any failure completes the exchange at once with the
// failed step's error, and only a transfer whose first send was accepted joins `active`.
void HttpService::Impl::start(PendingRequest&& r, TransferList& active) {
  auto t = std::make_unique<Transfer>();
  t->exchange = std::move(r.exchange);
  t->request = std::move(r);
  t->url = t->request.url;
  const auto now = Clock::now();
  // One deadline for the whole exchange, redirects included; hops do not reset it.
  t->deadline = now + ExchangeDeadline(static_cast<int>(t->request.connectTimeoutMs));
  t->lastProgress = now;
  // GetLastError is read before CloseAll, whose calls may change it.
  auto fail = [&](Transfer& x) {
    const DWORD e = GetLastError();
    HttpReply reply = StartFailure(x.step.c_str(), static_cast<int>(e));
    CloseAll(x);
    x.exchange->complete(std::move(reply));
  };
  if (!t->request.caFile.empty()) {
    t->pinned = LoadPinnedRoots(t->request.caFile);
    if (!t->pinned) {
      WriteLog(0, kLogError, "%s: no certificate authority in %s", "HttpService",
               t->request.caFile.c_str());
      t->step = "LoadCaFile";
      SetLastError(ERROR_WINHTTP_SECURE_FAILURE);
      fail(*t);
      return;
    }
  }
  t->step = "WinHttpOpen";
  // No proxy: the gateway and the login servers are asked directly, as on
  // every system; a proxy would answer for the gateway.
  t->session = WinHttpOpen(Widen(t->request.userAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!t->session) return fail(*t);
  const int deadlineMs = static_cast<int>(
      ExchangeDeadline(static_cast<int>(t->request.connectTimeoutMs)).count());
  const int transferMs = static_cast<int>(t->request.transferTimeoutSec * 1000);
  t->step = "WinHttpSetTimeouts";
  // Timeouts in order: name resolution, connect, send and receive.
  if (!WinHttpSetTimeouts(t->session, deadlineMs, static_cast<int>(t->request.connectTimeoutMs),
                          transferMs, transferMs))
    return fail(*t);
  t->step = "WinHttpSetStatusCallback";
  // Set on the session; the handles opened from it report through the same callback.
  if (WinHttpSetStatusCallback(t->session, &OnStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK)
    return fail(*t);
  if (!openHop(*t)) return fail(*t);
  active.push_back(std::move(t));
}

// Asks for what has arrived; the read that follows takes only that much, so
// no read waits for bytes the server has not sent yet.
bool HttpService::Impl::readMore(Transfer& t, HttpReply* failure) {
  t.step = "WinHttpQueryDataAvailable";
  if (WinHttpQueryDataAvailable(t.handle, nullptr)) return true;
  const DWORD e = GetLastError();
  *failure = Failed(t, static_cast<int>(e), StepFailedText(t.step, e));
  return false;
}

// Removes by moving the last transfer into `index`, so the order of `active` changes and a caller
// walking it by index must look at `index` again. The exchange completes after the transfer is
// gone and its handles are queued for closing.
void HttpService::Impl::end(TransferList& active, size_t index, HttpReply reply) {
  std::unique_ptr<Transfer> t = std::move(active[index]);
  active[index] = std::move(active.back());
  active.pop_back();
  CloseAll(*t);
  NoteLongReply(t->total);
  std::shared_ptr<HttpExchange> exchange = std::move(t->exchange);
  t.reset();
  exchange->complete(std::move(reply));
}

// Each pass sleeps until the earliest deadline or stall limit, or until work arrives, takes every
// queue at once under one lock, then handles stop, new requests, cancels, events and deadlines in
// that order.
void HttpService::Impl::run() {
  TransferList active;
  for (;;) {
    std::vector<PendingRequest> batch;
    std::vector<std::shared_ptr<HttpExchange>> cancelBatch;
    std::deque<Event> events;
    bool stop = false;
    {
      std::unique_lock lock(queue->mutex);
      auto next = Clock::now() + kIdleWait;
      for (const auto& t : active) {
        next = std::min(next, t->deadline);
        if (t->sent) {
          next = std::min(next, t->lastProgress + std::chrono::seconds(t->request.transferTimeoutSec));
        }
      }
      // Returns also when `next` passes without work, so the deadline check below runs on time.
      queue->cv.wait_until(lock, next, [&] {
        return queue->stopping || !queue->pending.empty() || !queue->cancels.empty() ||
               !queue->events.empty();
      });
      batch.swap(queue->pending);
      cancelBatch.swap(queue->cancels);
      events.swap(queue->events);
      stop = queue->stopping;
    }
    // Stopping: requests never started and every active transfer complete as cancelled, on this
    // thread, before it exits.
    if (stop) {
      for (auto& r : batch) {
        r.exchange->complete(r.exchange->failedReply(kErrorCancelled, kCancelledText));
      }
      while (!active.empty()) {
        Transfer& t = *active.back();
        end(active, active.size() - 1, Failed(t, kErrorCancelled, kCancelledText));
      }
      return;
    }
    // New requests start before events are handled, though their events can only come on a later
    // pass.
    for (auto& r : batch) start(std::move(r), active);
    for (auto& ex : cancelBatch) {
      for (size_t i = 0; i < active.size(); ++i) {
        // A cancel for an exchange no longer active is ignored.
        if (active[i]->exchange == ex) {
          end(active, i, Failed(*active[i], kErrorCancelled, kCancelledText));
          break;
        }
      }
    }
    for (const Event& e : events) {
      size_t i = 0;
      while (i < active.size() && active[i]->id != e.id) ++i;
      if (i == active.size()) continue;  // a request that has ended, or an old hop
      Transfer& t = *active[i];
      HttpReply failure;
      bool failed = false;
      bool done = false;
      switch (e.status) {
        case kStatusCertificateRefused:
          // The callback already closed this handle, so CloseHop must not see it again.
          t.handle = nullptr;  // closed by the callback
          t.channel = nullptr;
          failure = Failed(t, ERROR_WINHTTP_SECURE_FAILURE,
                           "the server's certificate does not lead to the pinned authority");
          failed = true;
          break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
          int error = static_cast<int>(e.error);
          // Wine's Winsock time-out becomes WinHTTP's, so callers see one time-out code.
          if (e.error == kWinsockTimedOut) error = ERROR_WINHTTP_TIMEOUT;
          char text[160];
          std::snprintf(text, sizeof text, "%s: REQUEST_ERROR - error %lu, result %s",
                        t.step.c_str(), static_cast<unsigned long>(e.error), ApiName(e.api));
          std::string full = text;
          if (error == kErrorNameNotResolved) full += ": cannot resolve host " + t.host;
          failure = Failed(t, error, std::move(full));
          failed = true;
          break;
        }
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
          // From here the transfer time-out between progress events applies.
          t.sent = true;
          t.lastProgress = Clock::now();
          t.step = "WinHttpReceiveResponse";
          if (!WinHttpReceiveResponse(t.handle, nullptr)) {
            const DWORD err = GetLastError();
            failure = Failed(t, static_cast<int>(err), StepFailedText(t.step, err));
            failed = true;
          }
          break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
          t.lastProgress = Clock::now();
          t.step = "WinHttpQueryHeaders";
          DWORD status = 0;
          DWORD size = sizeof status;
          // The status arrives as a number in `status`.
          WinHttpQueryHeaders(t.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                              WINHTTP_NO_HEADER_INDEX);
          t.status = static_cast<int>(status);
          size = 0;
          // Asked first with no buffer to learn the size in bytes; the second call reads into a
          // buffer one character larger.
          WinHttpQueryHeaders(t.handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                              WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                              WINHTTP_NO_HEADER_INDEX);
          std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
          size = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
          if (!WinHttpQueryHeaders(t.handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                   WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                                   WINHTTP_NO_HEADER_INDEX)) {
            raw.clear();
          } else {
            raw.resize(size / sizeof(wchar_t));
          }
          const std::string block = Narrow(raw);
          // Checked on the whole header block before any of it is kept.
          if (block.size() > kReplyHeaderBytesMax) {
            failure = Failed(t, kErrorReplyTooLarge, ReplyTooLargeText());
            failed = true;
            break;
          }
          // The cookie rule looks at the last response's headers only;
          // whole lines as long as they fit.
          t.headerBlock.clear();
          std::string_view rest = block;
          while (!rest.empty()) {
            const size_t eol = rest.find('\n');
            const std::string_view line = TrimLine(rest.substr(0, eol));
            // The 2 is the CRLF appended after each kept line; a line that no longer fits is
            // skipped, but later shorter lines may still fit.
            if (!line.empty() && t.headerBlock.size() + line.size() + 2 <= kHeaderBlockMax) {
              t.headerBlock.append(line);
              t.headerBlock.append("\r\n");
            }
            std::string_view value;
            // Only the Location of a redirect status is kept, cut to kLocationMax bytes.
            if (IsRedirectStatus(t.status) && HeaderValue(line, "Location", &value)) {
              t.location.assign(value.substr(0, std::min(value.size(), kLocationMax)));
              WriteLog(0, kLogDebug, "Location:[%s]", t.location.c_str());
            }
            if (eol == std::string_view::npos) break;
            rest.remove_prefix(eol + 1);
          }
          // POST requests are never followed: a redirect answers them like any other status.
          if (IsRedirectStatus(t.status) && t.request.followRedirects && !t.request.post &&
              !t.location.empty()) {
            // With kMaxRedirects of N, the N+1st redirect fails instead of being followed.
            if (t.hops >= kMaxRedirects) {
              failure = Failed(t, ERROR_WINHTTP_REDIRECT_FAILED, "too many redirects");
              failed = true;
              break;
            }
            const std::string next = ResolveLocation(t.url, t.location);
            UrlParts parts;
            int error = 0;
            // The target is checked before the current hop is closed, so a refused redirect fails
            // with this hop's status and headers in the reply.
            if (SplitUrl(next, &parts, &error) != nullptr) {
              failure = Failed(t, error, "redirect to " + next + " refused");
              failed = true;
              break;
            }
            ++t.hops;
            t.url = next;
            // The stall watch pauses until the next hop's request is out; the exchange's deadline
            // keeps running.
            t.sent = false;
            CloseHop(t);
            if (!openHop(t)) {
              const DWORD err = GetLastError();
              failure = Failed(t, static_cast<int>(err), StepFailedText(t.step, err));
              failed = true;
            }
            break;
          }
          // No redirect to follow: the body is read.
          failed = !readMore(t, &failure);
          break;
        }
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
          t.lastProgress = Clock::now();
          // Zero bytes available means the body is complete.
          if (e.bytes == 0) {
            done = true;
            break;
          }
          t.step = "WinHttpReadData";
          // Clamped to the buffer; what stays unread is announced again by the next
          // DATA_AVAILABLE.
          if (!WinHttpReadData(t.handle, t.channel->buffer.data(), std::min(e.bytes, kReadBlock),
                               nullptr)) {
            const DWORD err = GetLastError();
            failure = Failed(t, static_cast<int>(err), StepFailedText(t.step, err));
            failed = true;
          }
          break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
          t.lastProgress = Clock::now();
          // An empty read also marks the end of the body.
          if (e.data.empty()) {
            done = true;
            break;
          }
          t.total += e.data.size();
          if (t.replyText.size() < kReplyTextMax) {
            // Example: replyText holds kReplyTextMax - 10 bytes and 100 arrive: only 10 are
            // appended, all 100 are counted in total.
            t.replyText.append(e.data, 0, kReplyTextMax - t.replyText.size());
          }
          if (t.total > kReplyBodyBytesMax) {
            failure = Failed(t, kErrorReplyTooLarge, ReplyTooLargeText());
            failed = true;
            break;
          }
          failed = !readMore(t, &failure);
          break;
        default:
          break;
      }
      if (failed) {
        end(active, i, std::move(failure));
      } else if (done) {
        end(active, i, ReplyOf(t));
      }
    }
    // Deadlines: the whole exchange, and progress once the request is out.
    const auto now = Clock::now();
    // i advances only when nothing ended, because end moves the last transfer into slot i.
    for (size_t i = 0; i < active.size();) {
      Transfer& t = *active[i];
      // Only after the request went out; before that the exchange's deadline alone applies.
      const bool stalled =
          t.sent && now >= t.lastProgress + std::chrono::seconds(t.request.transferTimeoutSec);
      if (now >= t.deadline || stalled) {
        end(active, i,
            Failed(t, ERROR_WINHTTP_TIMEOUT,
                   t.step + (stalled ? ": no progress within the transfer time-out"
                                     : ": the exchange's deadline passed")));
        continue;
      }
      ++i;
    }
  }
}

// ---------------------------------------------------------------------------

bool IsTimeoutError(int error) {
  // Also accepts the raw Winsock code, for errors that did not pass through the mapping in run.
  return error == ERROR_WINHTTP_TIMEOUT || error == static_cast<int>(kWinsockTimedOut);
}

bool IsTlsError(int error) {
  return error == ERROR_WINHTTP_SECURE_FAILURE || error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
         error == ERROR_WINHTTP_SECURE_INVALID_CA || error == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
         error == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID ||
         error == ERROR_WINHTTP_SECURE_INVALID_CERT;
}

HttpService::HttpService() : m_impl(std::make_unique<Impl>()) {}

HttpService::~HttpService() = default;

HttpService& HttpService::instance() {
  static HttpService service;
  return service;
}

void HttpService::shutdown() { m_impl->shutdown(); }

// WinHTTP is linked in and loaded with the program.
void HttpService::preload() {}

void HttpService::setTransferTimeout(std::chrono::seconds timeout) {
  // Clamped to at least one second: 0 becomes 1.
  m_impl->transferTimeoutSec.store(std::max<long>(1, static_cast<long>(timeout.count())));
}

std::chrono::seconds HttpService::transferTimeout() const {
  return std::chrono::seconds(m_impl->transferTimeoutSec.load());
}

void HttpService::setCaFile(const std::string& path) {
  std::scoped_lock lock(m_impl->settingsMutex);
  m_impl->caFile = path;
}

// True only on the running service thread; false before it starts and after shutdown.
bool HttpService::isServiceThread() const {
  return m_impl->threadId.load() == std::this_thread::get_id();
}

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
  std::scoped_lock lock(service.m_impl->settingsMutex);
  return service.m_impl->caFile;
}

// Checks a URL the way openHop splits it: non-null, with `error` set, when it is refused.
const char* HttpServiceAccess::checkUrl(const std::string& url, int* error) {
  UrlParts parts;
  return SplitUrl(url, &parts, error);
}

int HttpServiceAccess::badArgumentError() { return ERROR_INVALID_PARAMETER; }

}  // namespace detail

}  // namespace tarvox

/*
 * Tests the asynchronous HTTP request object against scripted servers on a loopback address. Each
 * test builds an AsyncWinHttp bound to an HttpService, hands Init a completion callback, sends one
 * GET or POST, and then checks what the callback saw and what the server recorded. RunExchange is
 * the shared path: the callback copies the reply, its thread and whether that thread is the
 * service's into an Outcome under a mutex, and the request is destroyed before the Outcome is
 * read. The platform constants let one set of cases compare WinHTTP or libcurl error codes. Each
 * fixture owns a service and shuts it down in TearDown, so settings such as the transfer time-out
 * do not carry over to later tests.
 */
#include "net/asynchttp.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#else
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared for the posix_spawnp calls below, which pass the test's own environment on to the
// openssl children.
extern char** environ;
#endif

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/httpserver.h"
#include "support/loopback.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// The facility's numbers for requests refused before they start.
#ifdef _WIN32
constexpr int kUnsupportedScheme = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
// WinHTTP's codes for a URL it cannot parse and for an argument it refuses, compared with
// result.error in the cases below.
constexpr int kMalformedUrl = ERROR_WINHTTP_INVALID_URL;
constexpr int kBadArgument = ERROR_INVALID_PARAMETER;
// On Windows, giving _putenv_s an empty value removes the variable, so UnsetEnv really clears it.
void SetEnv(const char* name, const char* value) { _putenv_s(name, value); }
void UnsetEnv(const char* name) { _putenv_s(name, ""); }
#else
// libcurl's codes for the same three refusals; result.error carries the library's own number.
constexpr int kUnsupportedScheme = CURLE_UNSUPPORTED_PROTOCOL;
constexpr int kMalformedUrl = CURLE_URL_MALFORMAT;
constexpr int kBadArgument = CURLE_BAD_FUNCTION_ARGUMENT;
void SetEnv(const char* name, const char* value) { ::setenv(name, value, 1); }
void UnsetEnv(const char* name) { ::unsetenv(name); }
#endif
// A time-out, whichever phase it struck in.
constexpr int kAnyTimeout = -1;

using namespace std::chrono_literals;
using test::HttpServer;
using test::ScriptedReply;

// Upper bound for an exchange that must end; none should come near it.
constexpr auto kWait = 20s;

// What one exchange's callback saw.
struct Outcome {
  // Counts callback invocations; every test expects exactly one, whatever way the exchange ended.
  int calls = 0;
  HttpReply reply;
  // The thread the callback ran on, and whether the service reported it as its own, so tests can
  // tell a synchronous callback from a delivered one.
  std::thread::id thread;
  bool onServiceThread = false;
};

// Per-exchange settings; the defaults leave the agent empty, cookie capture off and redirects
// followed.
struct Options {
  std::string userAgent = {};
  bool captureCookie = false;
  bool redirects = true;
  // Zero means SetConnectTimeout is never called, so the service's own default applies.
  int connectTimeoutMs = 0;
};

// Runs one exchange to its end and returns what its callback saw.
Outcome RunExchange(HttpService& service, const Options& o,
                    const std::function<bool(AsyncWinHttp&)>& send) {
  // The callback runs on the service thread, so every write to out happens under m.
  Outcome out;
  std::mutex m;
  {
    // Scoped so the request's destructor runs before out is read; a request that never started
    // still calls back once from that destructor.
    AsyncWinHttp req(service);
    req.Init(
        [&](AsyncWinHttp& r) {
          std::scoped_lock lock(m);
          ++out.calls;
          out.reply = r.reply();
          out.thread = std::this_thread::get_id();
          out.onServiceThread = service.isServiceThread();
          return 0;
        },
        o.userAgent);
    req.SetCookieCapture(o.captureCookie);
    if (!o.redirects) req.DisableRedirects();
    if (o.connectTimeoutMs) {
      EXPECT_TRUE(req.SetConnectTimeout(o.connectTimeoutMs));
    }
    // A refused send has already run the callback on this thread before returning, so there is
    // nothing to wait for.
    if (send(req)) {
      EXPECT_TRUE(req.waitForCompletion(kWait));
    }
  }
  // Taking the lock here orders the callback's writes before the copy that is returned.
  std::scoped_lock lock(m);
  return out;
}

// A GET through RunExchange; the URL and options are passed as given.
Outcome Get(HttpService& service, const std::string& url, const Options& o = {}) {
  return RunExchange(service, o, [&](AsyncWinHttp& r) { return r.SendGet(url); });
}

class AsyncHttpTest : public ::testing::Test {
 protected:
  // The scripted server listens on the loopback address the test support picks; SetUp fails the
  // test if it could not start.
  AsyncHttpTest() : m_server(test::TestLoopbackAddress()) {}
  void SetUp() override { ASSERT_TRUE(m_server.ok()); }
  // Stops this fixture's service thread and ends any exchange still open on it.
  void TearDown() override { m_service.shutdown(); }

  HttpService m_service;  // a service of the test's own, so settings stay here
  HttpServer m_server;
};

// The process-wide instance, with no agent given to Init, must send the built-in agent string and
// deliver on the service thread.
TEST_F(AsyncHttpTest, GetDeliversReplyOnServiceThreadWithDefaultAgent) {
  m_server.on("/hello", {200, "OK", {}, "{\"resultCode\":0}"});
  Outcome out;
  {
    // The process-wide service, as the engine uses it.
    out = Get(HttpService::instance(), m_server.url("/hello?a=1"));
    // Shut down inside the test so the global service's thread does not outlive it; the shutdown
    // test below shows a stopped service starts again on its next request.
    HttpService::instance().shutdown();
  }
  EXPECT_EQ(out.calls, 1);
  EXPECT_TRUE(out.onServiceThread);
  EXPECT_EQ(out.reply.result.failed, 0);
  EXPECT_EQ(out.reply.status, 200);
  EXPECT_EQ(out.reply.replyText, "{\"resultCode\":0}");
  const auto seen = m_server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/hello?a=1");
  EXPECT_EQ(seen[0].header("User-Agent"), "Asynchronous WinHTTP/1.0 TarvoxAssist/1.1.4.6");
}

TEST_F(AsyncHttpTest, PostSendsFormBodyCookieAndGivenAgent) {
  m_server.on("/login", {200, "OK", {}, "done"});
  // An explicit agent replaces the default, and the cookie string goes out unchanged as the Cookie
  // header.
  const Outcome out = RunExchange(m_service, {.userAgent = kPortalUserAgent}, [&](AsyncWinHttp& r) {
    return r.SendPost(m_server.url("/login"), "user=a&passwd=b%26c", "sid=42; lang=zh");
  });
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.reply.status, 200);
  const auto seen = m_server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "user=a&passwd=b%26c");
  EXPECT_EQ(seen[0].header("Cookie"), "sid=42; lang=zh");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  EXPECT_EQ(seen[0].header("User-Agent"), kPortalUserAgent);
}

TEST_F(AsyncHttpTest, RepliesReachTheCallbackAsCallersReadThem) {
  // 5000 digits cycling 0 to 9, longer than the reply buffer, so the case below can check that
  // only the first 1023 bytes arrive.
  const std::string longBody = [] {
    std::string s;
    for (int i = 0; s.size() < 5000; ++i) s += std::to_string(i % 10);
    return s.substr(0, 5000);
  }();
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // With capture on, the cases expect the second Set-Cookie when two or three are sent, and the
  // first when only one is.
  const Headers cookies3 = {{"Set-Cookie", "first=1; Path=/"},
                            {"Set-Cookie", "second=2; Path=/"},
                            {"Set-Cookie", "third=3; Path=/"}};
  const Headers cookies2 = {cookies3[0], cookies3[1]};
  struct Case {
    const char* name;
    ScriptedReply reply;
    Options options;
    int status;
    std::string location;
    std::string cookie;
    std::string body;
  };
  // clang-format off
  const Case cases[] = {
      {"redirect reported when switched off",
       {302, "Found", {{"Location", "/tportal/login?nas=ac1"}}, "moved"}, {.redirects = false},
       302, "/tportal/login?nas=ac1", "", "moved"},
      {"redirect followed by default",
       {302, "Found", {{"Location", "/final"}}, "moved"}, {},
       200, "/final", "", "landed"},
      {"second of two cookies",
       {200, "OK", cookies2, "c"}, {.captureCookie = true},
       200, "", "second=2; Path=/", "c"},
      {"second of three cookies",
       {200, "OK", cookies3, "c"}, {.captureCookie = true},
       200, "", "second=2; Path=/", "c"},
      {"lone cookie",
       {200, "OK", {cookies3[0]}, "c"}, {.captureCookie = true},
       200, "", "first=1; Path=/", "c"},
      {"cookie left alone without capture",
       {200, "OK", cookies2, "c"}, {},
       200, "", "", "c"},
      {"long reply cut to 1023 bytes",
       {200, "OK", {}, longBody}, {},
       200, "", "", longBody.substr(0, 1023)},
      {"empty body",
       {200, "OK", {}, ""}, {},
       200, "", "", ""},
      {"server error is a status, not a failure",
       {500, "Internal Server Error", {}, "oops"}, {},
       500, "", "", "oops"},
  };
  // clang-format on
  m_server.on("/final", {200, "OK", {}, "landed"});
  // Each case gets a path of its own, /case0, /case1 and so on, so no reply script overwrites
  // another.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/case" + std::to_string(n++);
    m_server.on(path, c.reply);
    const Outcome out = Get(m_service, m_server.url(path), c.options);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.reply.result.failed, 0) << out.reply.result.errorText;
    EXPECT_EQ(out.reply.status, c.status);
    EXPECT_EQ(out.reply.location, c.location);
    EXPECT_EQ(out.reply.cookie, c.cookie);
    EXPECT_EQ(out.reply.replyText, c.body);
  }
}

// Runs in a network namespace of its own, where the .invalid name cannot resolve; the error text
// must name the host.
TEST(AsyncHttpPrivateNetwork, UnresolvableHostGives12007) {
  Outcome out;
  const bool ran = test::RunInPrivateNetwork([&] {
    // Created inside the namespace so its service thread resolves there too.
    HttpService service;
    out = Get(service, "http://tarvox-net-test.invalid/probe");
    service.shutdown();
  });
  if (!ran) GTEST_SKIP() << "not in a private network namespace, and cannot make one (needs root)";
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.reply.result.failed, 1);
  EXPECT_EQ(out.reply.result.error, kErrorNameNotResolved);
  EXPECT_NE(out.reply.result.errorText.find("tarvox-net-test.invalid"), std::string::npos)
      << out.reply.result.errorText;
  EXPECT_EQ(out.reply.status, 0);
}

TEST_F(AsyncHttpTest, ConnectTimeoutEndsRequest) {
  // Connecting to this listener is left to time out; 300 ms must end it as a failure on the
  // service thread with status 0.
  test::StalledListener stalled(test::TestLoopbackAddress());
  ASSERT_TRUE(stalled.ok());
  const Outcome out =
      Get(m_service, "http://" + stalled.hostPort() + "/", {.connectTimeoutMs = 300});
  EXPECT_EQ(out.calls, 1);
  EXPECT_TRUE(out.onServiceThread);
  EXPECT_EQ(out.reply.result.failed, 1);
  EXPECT_TRUE(IsTimeoutError(out.reply.result.error)) << out.reply.result.errorText;
  EXPECT_EQ(out.reply.status, 0);
}

TEST_F(AsyncHttpTest, SilentServerEndsAtTransferTimeout) {
  // With a 1 s transfer time-out, a server that accepts the request and never answers ends the
  // exchange with a time-out error.
  m_service.setTransferTimeout(1s);
  ScriptedReply silent;
  silent.silent = true;
  m_server.on("/silent", silent);
  const Outcome out = Get(m_service, m_server.url("/silent"));
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.reply.result.failed, 1);
  EXPECT_TRUE(IsTimeoutError(out.reply.result.error)) << out.reply.result.errorText;
}

// Requests refused before any connection: the callback runs once, on the calling thread, before
// SendPost returns, and the server sees nothing.
TEST_F(AsyncHttpTest, RequestsThatCannotStartCallBackOnCallingThreadOnce) {
  const std::string good = m_server.url("/x");
  struct Case {
    const char* name;
    std::string url;
    std::string cookie;
    int error;
  };
  const Case cases[] = {
      {"other scheme", "gopher://" + m_server.hostPort() + "/x", "", kUnsupportedScheme},
      {"local file", "file:///etc/passwd", "", kUnsupportedScheme},
      {"not a URL", "not a url", "", kMalformedUrl},
      {"no host", "http://:80/x", "", kMalformedUrl},
      {"host too long", "http://" + std::string(kHostNameMax + 1, 'a') + "/", "", kMalformedUrl},
      {"cookie with a line break", good, "a=1\r\nX-Injected: 1", kBadArgument},
      {"cookie too long", good, std::string(kCookieMax + 1, 'c'), kBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    bool returned = false;
    bool calledBeforeReturn = false;
    std::thread::id thread;
    HttpResult result;
    {
      AsyncWinHttp req(m_service);
      req.Init([&](AsyncWinHttp& self) {
        ++calls;
        // returned is still false while SendPost runs, so true here proves the callback ran
        // synchronously.
        calledBeforeReturn = !returned;
        thread = std::this_thread::get_id();
        result = self.GetResult();
        return 0;
      });
      const bool started = req.SendPost(c.url, "a=1", c.cookie);
      returned = true;
      EXPECT_FALSE(started);
      // The object already ran its one exchange, so even a good URL is refused, and it adds no
      // callback, as the count of one below shows.
      EXPECT_FALSE(req.SendGet(good)) << "one exchange per object";
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(calledBeforeReturn);
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.error, c.error) << result.errorText;
    EXPECT_FALSE(result.errorText.empty());
  }
  // Not even the refused GET to the good URL reached the server.
  EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(AsyncHttpTest, DestroyBeforeSendCallsBackOnceWithEmptyResult) {
  // Returning false sends nothing and skips the wait; the destructor alone triggers the callback,
  // which reports neither a failure nor a status.
  const Outcome out = RunExchange(m_service, {}, [](AsyncWinHttp&) { return false; });
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.thread, std::this_thread::get_id());
  EXPECT_EQ(out.reply.result.failed, 0);
  EXPECT_EQ(out.reply.status, 0);
}

// Destroying a request whose exchange is open must cancel it and report kErrorCancelled exactly
// once.
TEST_F(AsyncHttpTest, DestroyInFlightCancelsAndCallsBackOnce) {
  ScriptedReply silent;
  silent.silent = true;
  m_server.on("/silent", silent);
  std::atomic<int> calls{0};
  HttpResult result;
  {
    AsyncWinHttp req(m_service);
    req.Init([&](AsyncWinHttp& r) {
      ++calls;
      result = r.GetResult();
      return 0;
    });
    ASSERT_TRUE(req.SendGet(m_server.url("/silent")));
    // Waiting until the server holds the request makes the destruction strike an exchange already
    // in progress.
    ASSERT_TRUE(m_server.waitForRequests(1, kWait));
  }
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.error, kErrorCancelled);
  // The service goes on serving.
  m_server.on("/after", {200, "OK", {}, "fine"});
  EXPECT_EQ(Get(m_service, m_server.url("/after")).reply.replyText, "fine");
  // The later exchange must not bring a second call to the destroyed request's callback.
  EXPECT_EQ(calls.load(), 1);
}

// Completion flag for callbacks that outlive or destroy their request.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  void arrive() {
    std::scoped_lock lock(m);
    ++count;
    cv.notify_all();
  }
  bool wait(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, kWait, [&] { return count >= n; });
  }
};

// The callback resets the unique_ptr that owns its own request, so the request is destroyed while
// its callback is running.
TEST_F(AsyncHttpTest, CallbackMayDestroyItsOwnObject) {
  m_server.on("/x", {200, "OK", {}, "body"});
  Latch latch;
  std::string text;
  auto req = std::make_unique<AsyncWinHttp>(m_service);
  req->Init([&](AsyncWinHttp& r) {
    text = r.GetReplyText();
    req.reset();
    latch.arrive();
    return 0;
  });
  ASSERT_TRUE(req->SendGet(m_server.url("/x")));
  ASSERT_TRUE(latch.wait(1));
  // Holding the latch's mutex orders the callback's writes to text and req before these reads.
  std::scoped_lock lock(latch.m);
  EXPECT_EQ(latch.count, 1);
  EXPECT_EQ(text, "body");
  EXPECT_EQ(req, nullptr);
}

// A callback on the service thread destroys a different request still in flight; that request must
// still be cancelled, once and on the service thread.
TEST_F(AsyncHttpTest, CallbackMayDestroyAnotherRequestInFlight) {
  ScriptedReply silent;
  silent.silent = true;
  m_server.on("/silent", silent);
  m_server.on("/x", {200, "OK", {}, "body"});
  Latch latch;
  std::atomic<int> silentCalls{0};
  std::atomic<bool> silentOnServiceThread{false};
  HttpResult silentResult;
  auto inFlight = std::make_unique<AsyncWinHttp>(m_service);
  inFlight->Init([&](AsyncWinHttp& r) {
    ++silentCalls;
    silentResult = r.GetResult();
    silentOnServiceThread = m_service.isServiceThread();
    return 0;
  });
  ASSERT_TRUE(inFlight->SendGet(m_server.url("/silent")));
  ASSERT_TRUE(m_server.waitForRequests(1, kWait));

  AsyncWinHttp other(m_service);
  other.Init([&](AsyncWinHttp&) {
    inFlight.reset();  // on the service thread: must not wait for itself
    latch.arrive();
    return 0;
  });
  ASSERT_TRUE(other.SendGet(m_server.url("/x")));
  ASSERT_TRUE(latch.wait(1));
  // The latch fires inside the callback; this wait makes sure the callback has returned before
  // other is destroyed.
  ASSERT_TRUE(other.waitForCompletion(kWait));
  EXPECT_EQ(silentCalls.load(), 1);
  EXPECT_TRUE(silentOnServiceThread.load());
  EXPECT_EQ(silentResult.failed, 1);
  EXPECT_EQ(silentResult.error, kErrorCancelled);
}

// Four threads each send 16 GETs, 64 in all; request n asks for /p(n % 8), so request 19 expects
// body3.
TEST_F(AsyncHttpTest, ManyConcurrentRequestsCompleteExactlyOnce) {
  constexpr int kPaths = 8;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 16;
  for (int p = 0; p < kPaths; ++p) {
    m_server.on("/p" + std::to_string(p), {200, "OK", {}, "body" + std::to_string(p)});
  }
  struct Slot {
    std::atomic<int> calls{0};
    std::string text;
  };
  std::array<Slot, kThreads * kPerThread> slots;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Kept alive until each completes: dropping one earlier would cancel its exchange.
      std::vector<std::unique_ptr<AsyncWinHttp>> reqs;
      for (int i = 0; i < kPerThread; ++i) {
        const int n = t * kPerThread + i;
        auto r = std::make_unique<AsyncWinHttp>(m_service);
        // n is captured by value, so each callback writes only its own slot.
        r->Init([&slots, n](AsyncWinHttp& self) {
          slots[static_cast<size_t>(n)].text = self.GetReplyText();
          ++slots[static_cast<size_t>(n)].calls;
          return 0;
        });
        EXPECT_TRUE(r->SendGet(m_server.url("/p" + std::to_string(n % kPaths))));
        reqs.push_back(std::move(r));
      }
      for (auto& r : reqs) EXPECT_TRUE(r->waitForCompletion(kWait));
    });
  }
  for (auto& t : threads) t.join();
  for (size_t n = 0; n < slots.size(); ++n) {
    EXPECT_EQ(slots[n].calls.load(), 1) << "request " << n;
    EXPECT_EQ(slots[n].text, "body" + std::to_string(n % kPaths)) << "request " << n;
  }
  // Exactly 64 requests reached the server: none was sent twice.
  EXPECT_EQ(m_server.requests().size(), slots.size());
}

// Three requests held by a silent server; shutdown must cancel each of them once and leave the
// service able to serve again.
TEST_F(AsyncHttpTest, ShutdownCancelsEveryRequestOnceAndServiceRestarts) {
  ScriptedReply silent;
  silent.silent = true;
  m_server.on("/silent", silent);
  constexpr int kRequests = 3;
  std::array<std::atomic<int>, kRequests> calls{};
  std::array<HttpResult, kRequests> results;
  std::vector<std::unique_ptr<AsyncWinHttp>> reqs;
  for (int i = 0; i < kRequests; ++i) {
    auto r = std::make_unique<AsyncWinHttp>(m_service);
    r->Init([&, i](AsyncWinHttp& self) {
      results[static_cast<size_t>(i)] = self.GetResult();
      ++calls[static_cast<size_t>(i)];
      return 0;
    });
    ASSERT_TRUE(r->SendGet(m_server.url("/silent")));
    reqs.push_back(std::move(r));
  }
  ASSERT_TRUE(m_server.waitForRequests(kRequests, kWait));
  m_service.shutdown();
  for (int i = 0; i < kRequests; ++i) {
    const auto k = static_cast<size_t>(i);
    // A zero wait succeeds only because every callback has run by the time shutdown returns.
    EXPECT_TRUE(reqs[k]->waitForCompletion(0ms));
    EXPECT_EQ(calls[k].load(), 1);
    EXPECT_EQ(results[k].failed, 1);
    EXPECT_EQ(results[k].error, kErrorCancelled);
  }
  // Destroying the completed requests must not call back a second time.
  reqs.clear();
  for (const auto& c : calls) EXPECT_EQ(c.load(), 1);

  m_server.on("/again", {200, "OK", {}, "back"});
  EXPECT_EQ(Get(m_service, m_server.url("/again")).reply.replyText, "back");
}

TEST_F(AsyncHttpTest, PostNeverFollowsARedirect) {
  // A 307 asks the client to send the same body to the new address: the
  // password proof and the cookie would go to whoever the Location names.
  HttpServer elsewhere(test::TestLoopbackAddress());
  ASSERT_TRUE(elsewhere.ok());
  elsewhere.on("/steal", {200, "OK", {}, "thanks"});
  // For every redirect status a POST reports the status and Location to its caller and sends
  // nothing to the named host.
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    const std::string target = elsewhere.url("/steal");
    m_server.on("/post", {status, "Moved", {{"Location", target}}, ""});
    const Outcome out = RunExchange(m_service, {}, [&](AsyncWinHttp& r) {
      return r.SendPost(m_server.url("/post"), "name=alice&challege=secret", "TVSID=1");
    });
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.reply.result.failed, 0) << out.reply.result.errorText;
    EXPECT_EQ(out.reply.status, status);
    EXPECT_EQ(out.reply.location, target);  // still reported to the caller
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  // A GET still follows within http.
  m_server.on("/get", {307, "Moved", {{"Location", elsewhere.url("/steal")}}, ""});
  // The same other server is reached when the method is GET, so it is the POST that is refused,
  // not the host.
  EXPECT_EQ(Get(m_service, m_server.url("/get")).reply.replyText, "thanks");
}

// Drip sends 200 bytes at 100 ms each, 20 s in all; the header case adds 40 filler headers of 500
// bytes each.
TEST_F(AsyncHttpTest, HostileRepliesEndAsTransportFailures) {
  ScriptedReply drip{200, "OK", {}, std::string(200, 'x')};
  drip.dripMs = 100;  // 20 s for the whole body
  ScriptedReply endless{200, "OK", {}, ""};
  endless.endless = true;
  ScriptedReply bigBody{200, "OK", {}, std::string(kReplyBodyBytesMax + 1, 'b')};
  ScriptedReply bigHeaders{200, "OK", {}, "small"};
  for (int i = 0; i < 40; ++i) bigHeaders.headers.emplace_back("X-Filler", std::string(500, 'h'));
  struct Case {
    const char* name;
    ScriptedReply reply;
    int error;
  };
  const Case cases[] = {
      {"a body dripping past the deadline", drip, kAnyTimeout},
      {"a body without end", endless, kErrorReplyTooLarge},
      {"a body over the cap", bigBody, kErrorReplyTooLarge},
      {"headers over the cap", bigHeaders, kErrorReplyTooLarge},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/hostile" + std::to_string(n++);
    m_server.on(path, c.reply);
    // Connect time-out 250 ms: the whole exchange may take 1 s.
    const Outcome out = Get(m_service, m_server.url(path), {.connectTimeoutMs = 250});
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.reply.result.failed, 1);
    // The sentinel -1 accepts any time-out code, since the drip may strike in more than one phase.
    if (c.error == kAnyTimeout) {
      EXPECT_TRUE(IsTimeoutError(out.reply.result.error)) << out.reply.result.errorText;
    } else {
      EXPECT_EQ(out.reply.result.error, c.error) << out.reply.result.errorText;
    }
  }
}

// A redirect from http to a file: URL fails with the unsupported-scheme error instead of being
// followed.
TEST_F(AsyncHttpTest, RedirectToAnotherSchemeIsNotFollowed) {
  m_server.on("/hop", {302, "Found", {{"Location", "file:///etc/passwd"}}, ""});
  const Outcome out = Get(m_service, m_server.url("/hop"));
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.reply.result.failed, 1);
  EXPECT_EQ(out.reply.result.error, kUnsupportedScheme) << out.reply.result.errorText;
}

TEST_F(AsyncHttpTest, ProxyFromEnvironmentIsIgnored) {
  // A proxy that refuses every connection: the request only succeeds if it
  // goes straight to the server. The service thread starts after setenv.
  test::ClosedPort proxy(test::TestLoopbackAddress());
  const std::string proxyUrl =
      "http://" + test::TestLoopbackAddress() + ":" + std::to_string(proxy.port());
  // Both proxy variables point at a port that refuses connections, so any use of them would make
  // the GET fail.
  SetEnv("http_proxy", proxyUrl.c_str());
  SetEnv("all_proxy", proxyUrl.c_str());
  m_server.on("/direct", {200, "OK", {}, "direct"});
  const Outcome out = Get(m_service, m_server.url("/direct"));
  m_service.shutdown();
  // Cleared again so that later tests run without the proxy settings.
  UnsetEnv("http_proxy");
  UnsetEnv("all_proxy");
  EXPECT_EQ(out.reply.result.failed, 0) << out.reply.result.errorText;
  EXPECT_EQ(out.reply.replyText, "direct");
}

#ifndef _WIN32
// openssl s_server with a fresh self-signed certificate on a loopback port.
class SelfSignedTlsServer {
 public:
  // Makes a P-256 key and a one-day self-signed certificate naming the address, then starts
  // openssl s_server on port 0 and reads the port it chose from its output; any failure leaves
  // m_hostPort empty, so ok() is false and the test skips.
  explicit SelfSignedTlsServer(const std::string& address) {
    const std::string key = m_dir.file("key.pem");
    const std::string cert = m_dir.file("cert.pem");
    if (!runToEnd({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-subj",
                   "/CN=" + address, "-days", "1"})) {
      return;
    }
    int out[2];
    // Close-on-exec keeps the pipe out of other children; only the copy made by the dup2 action
    // becomes s_server's standard output.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::vector<std::string> args = {
        "openssl", "s_server", "-accept", address + ":0", "-cert", cert, "-key", key, "-www"};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&m_pid, "openssl", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
      // Marks that there is no child, so the destructor sends no signal.
      m_pid = -1;
      ::close(out[0]);
      return;
    }
    // "ACCEPT 127.x.y.z:PORT" once it listens.
    std::string text;
    size_t at = std::string::npos;
    // Reads until an ACCEPT line and its newline have arrived; a poll waiting 10 s with no data,
    // or end of file, stops it.
    while ((at = text.find("ACCEPT ")) == std::string::npos ||
           text.find('\n', at) == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      char buf[256];
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (at == std::string::npos) return;
    const size_t colon = text.rfind(':', text.find('\n', at));
    if (colon != std::string::npos && colon > at) {
      m_hostPort = address + ":" + std::to_string(std::atoi(text.c_str() + colon + 1));
    }
  }
  // Terminates s_server and reaps it, so no child is left after the test.
  ~SelfSignedTlsServer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

  bool ok() const { return !m_hostPort.empty(); }
  const std::string& hostPort() const { return m_hostPort; }

 private:
  // True only if the spawn worked and the child exited normally with status 0; its output is
  // discarded.
  static bool runToEnd(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

  test::TempDir m_dir;
  pid_t m_pid = -1;
  std::string m_hostPort;
};

// A certificate that no trusted authority signed must fail peer verification, and IsTlsError must
// class that code as a TLS error.
TEST_F(AsyncHttpTest, UntrustedCertificateIsRefused) {
  SelfSignedTlsServer tls(test::TestLoopbackAddress());
  if (!tls.ok()) GTEST_SKIP() << "openssl s_server is not available";
  const Outcome out = Get(m_service, "https://" + tls.hostPort() + "/");
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.reply.result.failed, 1);
  EXPECT_EQ(out.reply.result.error, CURLE_PEER_FAILED_VERIFICATION) << out.reply.result.errorText;
  EXPECT_TRUE(IsTlsError(out.reply.result.error));
}
#endif  // Windows: tests/net/windows/tls_test.cpp

}  // namespace
}  // namespace tarvox

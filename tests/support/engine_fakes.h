/*
 * Test doubles for the engine's interfaces. RecordingSink logs each post and each settle point so
 * a test can wait for them. FakeUi answers prompts and account requests from public fields and
 * records what it was asked. The address, probe and transport fakes hand back whatever the test
 * put in their fields. Each fake except FakeProbes guards its state with its own mutex, because
 * engine threads call in while the test thread reads. WaitUntil polls any condition until it holds
 * or a timeout passes.
 */
#pragma once

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engineio.h"

namespace tarvox::test {

// A dotted address in network byte order, as the adapters report it.
inline uint32_t Ip(const char* dotted) {
  // sscanf fills all four values only on a full match; otherwise bytes stays zero and the result
  // is 0. Each part is cut to its low 8 bits, so 300 becomes 44.
  unsigned b[4] = {};
  unsigned char bytes[4] = {};
  if (std::sscanf(dotted, "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) == 4)
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(b[i]);
  uint32_t a = 0;
  std::memcpy(&a, bytes, sizeof a);
  return a;
}

// Polls `done` until it holds or `timeout` passes; true when it held.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // With a 5 ms step, the wait can run past the timeout by about one step plus one call to
    // done().
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Notifications as the front end would receive them, in order.
class RecordingSink : public EngineSink {
 public:
  void Post(uint32_t code, intptr_t lParam) override {
    std::scoped_lock lock(m_mutex);
    m_posts.emplace_back(code, lParam);
    // Waking every waiter lets WaitFor and WaitSettled recheck their conditions under the lock.
    m_cv.notify_all();
  }
  // Where the engine said nothing more is coming: the number of posts
  // before each Settled().
  void Settled() override {
    std::scoped_lock lock(m_mutex);
    // For example, three posts then Settled() records 3, and a second Settled() with no new posts
    // records 3 again.
    m_settledAfter.push_back(m_posts.size());
    m_cv.notify_all();
  }
  std::vector<size_t> SettledAfter() {
    std::scoped_lock lock(m_mutex);
    return m_settledAfter;
  }
  bool WaitSettled(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // This is true once any Settled() has been seen since the last Clear(), not only one that
    // comes after this call.
    return m_cv.wait_for(lock, timeout, [this] { return !m_settledAfter.empty(); });
  }
  std::vector<uint32_t> Codes() {
    std::scoped_lock lock(m_mutex);
    std::vector<uint32_t> codes;
    for (const auto& p : m_posts) codes.push_back(p.first);
    return codes;
  }
  std::vector<std::pair<uint32_t, intptr_t>> Posts() {
    std::scoped_lock lock(m_mutex);
    return m_posts;
  }
  void Clear() {
    std::scoped_lock lock(m_mutex);
    m_posts.clear();
    m_settledAfter.clear();
  }
  // Waits until `code` has been posted; returns its lParam.
  std::optional<intptr_t> WaitFor(uint32_t code, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    std::optional<intptr_t> found;
    // A match posted before the call counts too, and the first matching post gives the lParam.
    m_cv.wait_for(lock, timeout, [&] {
      for (const auto& p : m_posts)
        if (p.first == code) {
          found = p.second;
          return true;
        }
      return false;
    });
    return found;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<std::pair<uint32_t, intptr_t>> m_posts;
  std::vector<size_t> m_settledAfter;
};

// The front end's side: prompts are recorded and answered as told.
class FakeUi : public EngineUi {
 public:
  bool GetAccount(std::string& userName, std::string& password) override {
    std::scoped_lock lock(m_mutex);
    userName = user;
    password = pass;
    // The outputs are written even when the result is false.
    return !user.empty() && !pass.empty();
  }
  void Ask(PromptKind kind, const std::string& text, std::function<void(bool)> answer) override {
    bool ok = false;
    {
      std::scoped_lock lock(m_mutex);
      prompts.emplace_back(kind, text);
      ok = answerOk;
    }
    // The callback runs on the caller's thread outside the lock, so it may call back into FakeUi
    // without deadlocking on the non-recursive mutex.
    answer(ok);
  }
  void OpenUrl(const std::string& url) override {
    std::scoped_lock lock(m_mutex);
    opened.push_back(url);
  }
  std::string RechargeUrl() override { return "http://recharge.example/pay"; }
  void SetHomeLink(const std::string& url) override {
    std::scoped_lock lock(m_mutex);
    homeLinks.push_back(url);
  }
  void GameConfigReload() override {
    std::scoped_lock lock(m_mutex);
    ++reloads;
  }

  // Tests read these public fields under m_mutex while the engine may be writing them.
  std::mutex m_mutex;
  std::string user = "alice";
  std::string pass = "secret";
  bool answerOk = false;
  std::vector<std::pair<PromptKind, std::string>> prompts;
  std::vector<std::string> opened;
  std::vector<std::string> homeLinks;
  int reloads = 0;
};

class FakeAddresses : public AddressSource {
 public:
  std::vector<AdapterAddress> Adapters() override {
    std::scoped_lock lock(m_mutex);
    return adapters;
  }
  void Set(std::vector<AdapterAddress> a) {
    std::scoped_lock lock(m_mutex);
    adapters = std::move(a);
  }
  std::mutex m_mutex;
  std::vector<AdapterAddress> adapters;
};

class FakeProbes : public HostProbes {
 public:
  bool PingIPPort(const std::string&, int) override { return gatewayOpen; }
  std::optional<std::string> DnsQuery(const std::string&, const std::string&) override {
    return portalAnswer;
  }
  // These fields have no lock, so they are set before the engine starts probing.
  bool gatewayOpen = false;
  std::optional<std::string> portalAnswer;
};

// Answers every request with the same scripted result and records it.
class ScriptedTransport : public HttpTransport {
 public:
  bool Start(const ExchangeRequest& request, std::function<void(const ExchangeResult&)> done) override {
    ExchangeResult r;
    {
      std::scoped_lock lock(m_mutex);
      requests.push_back(request);
      // 12029 is a fixed code passed along with the failed result.
      r = startFails ? ExchangeResult{true, 12029, "cannot connect", 0, "", "", "", TransportError::Other} : result;
    }
    // done runs before Start returns and outside the lock, even when Start then reports failure.
    done(r);
    return !startFails;
  }
  std::mutex m_mutex;
  std::vector<ExchangeRequest> requests;
  ExchangeResult result;
  bool startFails = false;
};

}  // namespace tarvox::test

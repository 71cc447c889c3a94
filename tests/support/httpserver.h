#pragma once

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/sockets.h"

namespace tarvox::test {

inline bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// One request as the server received it.
struct SeenRequest {
  std::string method;
  std::string target;  // path with query, as sent
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First value of a header (name in any case); empty when absent.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (SameName(k, name)) return v;
    }
    return {};
  }
};

// What the server answers on one path.
struct ScriptedReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;  // may repeat a name
  std::string body;
  bool silent = false;  // read the request, then never answer
  // Hostile servers: the body one byte per `dripMs`, or after the headers a
  // body without length that never ends (until the client hangs up).
  int dripMs = 0;
  bool endless = false;
};

// A small HTTP/1.1 server on a loopback address for tests: scripted replies
// per path (404 for the rest), one thread per connection, every connection
// closed after one reply. The destructor stops and joins everything, also
// connections that were told to stay silent.
class HttpServer {
 public:
  explicit HttpServer(const std::string& address = "127.0.0.1", uint16_t port = 0)
      : m_address(address) {
    m_listen = BindSocket(SOCK_STREAM, address, port, &m_port);
    if (!m_listen || ::listen(m_listen.get(), SOMAXCONN) != 0) {
      m_port = 0;
      return;
    }
    m_acceptor = std::thread([this] { acceptLoop(); });
  }

  ~HttpServer() {
    m_stop.signal();
    if (m_acceptor.joinable()) m_acceptor.join();
    std::vector<std::thread> workers;
    {
      std::scoped_lock lock(m_mutex);
      workers.swap(m_workers);
    }
    for (auto& w : workers) w.join();
  }

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool ok() const { return m_port != 0; }
  uint16_t port() const { return m_port; }
  const std::string& address() const { return m_address; }
  std::string hostPort() const { return m_address + ":" + std::to_string(m_port); }
  std::string url(const std::string& target) const { return "http://" + hostPort() + target; }

  void on(const std::string& path, ScriptedReply reply) {
    std::scoped_lock lock(m_mutex);
    m_replies[path] = std::move(reply);
  }

  std::vector<SeenRequest> requests() const {
    std::scoped_lock lock(m_mutex);
    return m_seen;
  }

  // Waits until `count` requests have arrived; false after `timeout`.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_seenCv.wait_for(lock, timeout, [&] { return m_seen.size() >= count; });
  }

 private:
  void acceptLoop() {
    for (;;) {
      if (!m_stop.waitReadable(m_listen.get())) return;
      const SocketHandle fd = ::accept(m_listen.get(), nullptr, nullptr);
      if (fd == kNoSocket) continue;
      std::scoped_lock lock(m_mutex);
      m_workers.emplace_back([this, fd] {
        serve(fd);
        CloseTestSocket(fd);
      });
    }
  }

  // Reads into `buf` until `enough` says so; false on stop, end or error.
  bool readUntil(SocketHandle fd, std::string& buf, const std::function<bool()>& enough) {
    char chunk[4096];
    while (!enough()) {
      if (!m_stop.waitReadable(fd)) return false;
      const auto n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  void serve(SocketHandle fd) {
    std::string buf;
    if (!readUntil(fd, buf, [&] { return buf.find("\r\n\r\n") != std::string::npos; })) return;
    const size_t headEnd = buf.find("\r\n\r\n");
    SeenRequest req;
    size_t lineStart = 0;
    size_t contentLength = 0;
    bool first = true;
    while (lineStart < headEnd) {
      size_t eol = buf.find("\r\n", lineStart);
      const std::string line = buf.substr(lineStart, eol - lineStart);
      lineStart = eol + 2;
      if (first) {
        first = false;
        const size_t sp1 = line.find(' ');
        const size_t sp2 = line.find(' ', sp1 + 1);
        req.method = line.substr(0, sp1);
        req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        req.path = req.target.substr(0, req.target.find('?'));
        continue;
      }
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      req.headers.emplace_back(line.substr(0, colon), value);
      if (strcasecmp(req.headers.back().first.c_str(), "Content-Length") == 0) {
        contentLength = std::stoul(value);
      }
    }
    const size_t bodyStart = headEnd + 4;
    if (!readUntil(fd, buf, [&] { return buf.size() >= bodyStart + contentLength; })) return;
    req.body = buf.substr(bodyStart, contentLength);

    ScriptedReply reply{404, "Not Found", {}, "not found", false, 0, false};
    {
      std::scoped_lock lock(m_mutex);
      if (auto it = m_replies.find(req.path); it != m_replies.end()) reply = it->second;
      m_seen.push_back(std::move(req));
      m_seenCv.notify_all();
    }
    if (reply.silent) {
      m_stop.waitReadable(kNoSocket);
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    if (!reply.endless) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    auto sendAll = [fd](const std::string& text) {
      size_t sent = 0;
      while (sent < text.size()) {
        const auto n = ::send(fd, text.data() + sent, static_cast<IoSize>(text.size() - sent),
                              kSendNoSignal);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
      }
      return true;
    };
    if (reply.endless) {
      const std::string chunk(4096, 'x');
      if (!sendAll(out)) return;
      while (!m_stop.stopped(0) && sendAll(chunk)) {
      }
      return;
    }
    if (reply.dripMs > 0) {
      if (!sendAll(out)) return;
      for (const char c : reply.body) {
        if (!sendAll(std::string(1, c))) return;
        if (m_stop.stopped(reply.dripMs)) return;
      }
    } else if (!sendAll(out + reply.body)) {
      return;
    }
    ::shutdown(fd, kShutWrite);
    // Let the client read to the end before the socket goes.
    readUntil(fd, buf, [] { return false; });
  }

  std::string m_address;
  uint16_t m_port = 0;
  TestSocket m_listen;
  StopEvent m_stop;
  std::thread m_acceptor;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_seenCv;
  std::map<std::string, ScriptedReply> m_replies;
  std::vector<SeenRequest> m_seen;
  std::vector<std::thread> m_workers;
};

}  // namespace tarvox::test

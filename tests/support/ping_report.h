#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "net/ping.h"

namespace tarvox {

// Readable line kinds in test failures.
inline void PrintTo(PingLine kind, std::ostream* out) {
  static const char* const kNames[] = {"Error", "Start", "Reply", "Timeout", "Blank"};
  const auto k = static_cast<size_t>(kind);
  *out << (k < std::size(kNames) ? kNames[k] : "?");
}

}  // namespace tarvox

namespace tarvox::test {

// Records what a ping run reports, from whatever thread runs it.
class PingRecorder final : public PingReport {
 public:
  struct Line {
    PingLine kind;
    std::string text;
  };

  void PostLine(PingLine kind, std::string text) override {
    std::scoped_lock lock(m_mutex);
    m_lines.push_back({kind, std::move(text)});
    m_changed.notify_all();
  }
  void PostEnd(int result) override {
    std::scoped_lock lock(m_mutex);
    m_ends.push_back(result);
    m_changed.notify_all();
  }
  bool StopRequested() override {
    std::scoped_lock lock(m_mutex);
    return m_stopAfter && m_lines.size() >= *m_stopAfter;
  }

  // The stop value turns to 1 once this many lines have come.
  void StopAfterLines(size_t n) {
    std::scoped_lock lock(m_mutex);
    m_stopAfter = n;
  }

  // Until `ends` runs have ended (false when the time runs out first).
  bool WaitEnd(std::chrono::milliseconds timeout, size_t ends = 1) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_ends.size() >= ends; });
  }
  bool WaitLines(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_lines.size() >= n; });
  }

  std::vector<Line> lines() const {
    std::scoped_lock lock(m_mutex);
    return m_lines;
  }
  std::vector<int> ends() const {
    std::scoped_lock lock(m_mutex);
    return m_ends;
  }
  // The first run's end value, -1 before it.
  int endResult() const {
    std::scoped_lock lock(m_mutex);
    return m_ends.empty() ? -1 : m_ends.front();
  }
  std::string Dump() const {
    std::scoped_lock lock(m_mutex);
    std::string out;
    for (const auto& l : m_lines)
      out += std::to_string(static_cast<int>(l.kind)) + " " + l.text + "\n";
    for (const int e : m_ends) out += "end " + std::to_string(e) + "\n";
    return out;
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Line> m_lines;
  std::vector<int> m_ends;
  std::optional<size_t> m_stopAfter;
};

}  // namespace tarvox::test

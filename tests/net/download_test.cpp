/*
 * Tests the file and memory download functions against a local scripted HTTP server. Each test
 * registers canned replies with the server, runs InternetGetURL or InternetGetBytes with options
 * that remove pauses and throttling, and then checks three things: the returned code, what ended
 * up on disk or in the buffer, and what the server recorded. Together they require that a finished
 * file appears only under its final name, that a failure or cancel leaves the previous file and no
 * ".part" file, and that cancelling counts as done.
 */
#include "net/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/httpserver.h"
#include "support/loopback.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using test::ScriptedReply;

// The error_code overload makes a missing or unreadable path report false instead of throwing, and
// u8path reads the name as UTF-8.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

// Quick options: no pauses, no speed limit.
DownloadOptions Fast() {
  // Zeroing all three timings keeps the tests from waiting between progress reports or on
  // throttling.
  DownloadOptions o;
  o.pauseAfterReport = 0ms;
  o.throttleWindow = 0ms;
  o.reportEvery = 0ms;
  return o;
}

class DownloadTest : public ::testing::Test {
 protected:
  // The server binds to the test loopback address before SetUp runs, so SetUp can only check that
  // binding succeeded.
  DownloadTest() : m_server(test::TestLoopbackAddress()) {}
  void SetUp() override { ASSERT_TRUE(m_server.ok()); }

  HttpServer m_server;
  test::TempDir m_dir;
};

TEST_F(DownloadTest, FileArrivesWholeUnderItsNameFromTheServerItself) {
  const std::string body(100000, 'u');
  // The 302 reply makes the client follow the Location header on the same server; the second
  // recorded request must therefore be the GET for the new path.
  m_server.on("/moved", {302, "Found", {{"Location", "/Update/setup.exe"}}, ""});
  m_server.on("/Update/setup.exe", {200, "OK", {}, body});
  std::vector<std::pair<uint32_t, uint32_t>> reports;
  DownloadOptions o = Fast();
  o.progress = [&](uint32_t total, uint32_t soFar) { reports.emplace_back(total, soFar); };
  // The flag starts true so the test can show the download wrote false into it.
  bool cancelled = true;
  o.cancelled = &cancelled;
  const std::string path = m_dir.file("setup.exe");
  ASSERT_EQ(InternetGetURL(m_server.url("/moved"), path, o), kDownloadDone);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(test::ReadAll(path), body);
  EXPECT_FALSE(Exists(path + ".part"));
  ASSERT_FALSE(reports.empty());
  // The last report must show all 100000 bytes, and every report must carry the full total as its
  // first value.
  EXPECT_EQ(reports.back(), std::make_pair(100000u, 100000u));
  for (const auto& r : reports) EXPECT_EQ(r.first, 100000u);

  const auto seen = m_server.requests();
  ASSERT_EQ(seen.size(), 2u);
  const test::SeenRequest& get = seen[1];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.target, "/Update/setup.exe");
  EXPECT_EQ(get.header("Cache-Control"), "no-cache");
  EXPECT_EQ(get.header("Pragma"), "no-cache");
  EXPECT_EQ(get.header("Accept"), "*/*");
  // rfind with position 0 checks only for a prefix, so this passes for any User-Agent that starts
  // with "Agent".
  EXPECT_EQ(get.header("User-Agent").rfind("Agent", 0), 0u) << get.header("User-Agent");
}

TEST_F(DownloadTest, FailuresLeaveNoFileAndKeepTheOldOne) {
  m_server.on("/big", {200, "OK", {}, std::string(5000, 'b')});
  // ClosedPort supplies a port with no listener, so a connect there is refused.
  test::ClosedPort closed(test::TestLoopbackAddress());
  struct Case {
    const char* name;
    std::string url;
    uint64_t maxBytes;
    int result;
  };
  const Case cases[] = {
      {"an error status", m_server.url("/missing"), 0, kDownloadOpenUrlFail},
      {"a refused connection",
       "http://" + test::TestLoopbackAddress() + ":" + std::to_string(closed.port()) + "/x", 0,
       kDownloadOpenUrlFail},
      {"another scheme", "ftp://" + m_server.hostPort() + "/big", 0, kDownloadOpenUrlFail},
      {"more than allowed", m_server.url("/big"), 4999, kDownloadReadFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.file("file.bin");
    // The file is rewritten with "old" for each case, so every case checks on its own that a
    // failure keeps the previous content.
    test::WriteAll(path, "old");
    DownloadOptions o = Fast();
    o.maxBytes = c.maxBytes;
    EXPECT_EQ(InternetGetURL(c.url, path, o), c.result);
    EXPECT_EQ(test::ReadAll(path), "old");
    EXPECT_FALSE(Exists(path + ".part"));

    // The buffer starts non-empty to show a failed fetch clears it instead of leaving stale data.
    std::string bytes = "stale";
    EXPECT_EQ(InternetGetBytes(c.url, bytes, o), c.result);
    EXPECT_TRUE(bytes.empty());
  }
  DownloadOptions o = Fast();
  o.maxBytes = 5000;
  std::string bytes;
  EXPECT_EQ(InternetGetBytes(m_server.url("/big"), bytes, o), kDownloadDone);
  EXPECT_EQ(bytes, std::string(5000, 'b'));
}

TEST_F(DownloadTest, CancelEndsEvenAStalledTransferAndLeavesNoFile) {
  ScriptedReply drip{200, "OK", {}, std::string(600, 'd')};
  drip.dripMs = 100;  // a minute for the whole body
  m_server.on("/drip", drip);
  std::atomic<bool> cancel{false};
  DownloadOptions o = Fast();
  o.cancel = &cancel;
  o.progress = [&](uint32_t, uint32_t soFar) {
    // Cancelling from the progress callback once 3 bytes have arrived stops the transfer almost at
    // its start.
    if (soFar >= 3) cancel = true;
  };
  bool cancelled = false;
  o.cancelled = &cancelled;
  const std::string path = m_dir.file("drip.bin");
  const auto start = std::chrono::steady_clock::now();
  // A cancelled transfer still returns kDownloadDone, so only the cancelled flag and the missing
  // file show it stopped early.
  EXPECT_EQ(InternetGetURL(m_server.url("/drip"), path, o), kDownloadDone);
  // 600 bytes at 100 ms each would take 60 s, so finishing under 20 s shows the cancel cut the
  // transfer short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(path + ".part"));

  // A silent server: the cancel still ends the wait.
  ScriptedReply silent;
  silent.silent = true;
  m_server.on("/silent", silent);
  cancel = false;
  // A silent server sends no bytes, so progress is never called and the cancel has to come from
  // another thread after 500 ms.
  std::thread canceller([&] {
    std::this_thread::sleep_for(500ms);
    cancel = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  std::string bytes;
  EXPECT_EQ(InternetGetBytes(m_server.url("/silent"), bytes, o), kDownloadDone);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace tarvox

// TLS checks of the Windows HTTP service against a real server: openssl's
// s_server of the build machine (support/windows/tlsserver.h).

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/asynchttp.h"
#include "support/loopback.h"
#include "support/sockets.h"
#include "support/windows/tlsserver.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SharedDir;
using test::TlsServer;

// Sends one GET and returns the reply captured by the completion callback. If SendGet fails, the
// default HttpReply comes back unchanged. Otherwise it waits up to 20 seconds for completion.
HttpReply Get(HttpService& service, const std::string& url) {
  HttpReply reply;
  AsyncWinHttp req(service);
  req.Init([&](AsyncWinHttp& r) {
    reply = r.reply();
    return 0;
  });
  if (req.SendGet(url)) {
    EXPECT_TRUE(req.waitForCompletion(20s));
  }
  return reply;
}

// Each test gets a shared directory for the server's files and one HttpService, which is shut down
// after the test.
class WindowsTls : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty callable is enough to learn whether the test's own network is available.
    if (!test::RunInPrivateNetwork([] {}))
      GTEST_SKIP() << "starts a server of the build machine: only in the test's own namespace";
  }
  void TearDown() override { m_service.shutdown(); }
  SharedDir m_dir;
  HttpService m_service;
};

TEST_F(WindowsTls, PinnedAuthorityIsTrustedForItsOwnName) {
  TlsServer server(m_dir, "localhost", true);
  ASSERT_TRUE(server.ok()) << "openssl s_server did not start";
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
  // Without the pin the authority is unknown to the system.
  HttpReply untrusted = Get(m_service, url);
  EXPECT_EQ(untrusted.result.failed, 1);
  EXPECT_TRUE(IsTlsError(untrusted.result.error)) << untrusted.result.errorText;

  // The CA file is given as the shared directory's Unix path behind a Z: drive prefix.
  m_service.setCaFile("Z:" + m_dir.unix("ca.pem"));
  const HttpReply pinned = Get(m_service, url);
  EXPECT_EQ(pinned.result.failed, 0) << pinned.result.errorText;
  EXPECT_EQ(pinned.status, 200);
  // rfind with position 0 can only match at the start, so this checks that the body begins with
  // <HTML>.
  EXPECT_EQ(pinned.replyText.rfind("<HTML>", 0), 0u) << pinned.replyText;
}

// The first block sets the CA file on m_service, and the second block uses that same service. So
// the pin is still in force when the self-signed server is tried.
TEST_F(WindowsTls, PinDoesNotExcuseAnotherNameOrAnotherAuthority) {
  {
    TlsServer server(m_dir, "other.example", true);
    ASSERT_TRUE(server.ok());
    m_service.setCaFile("Z:" + m_dir.unix("ca.pem"));
    // The certificate is issued for other.example but the URL asks for localhost, so the name
    // check must fail even though the pinned authority is in use.
    const HttpReply r = Get(m_service, "https://localhost:" + std::to_string(server.port()) + "/");
    EXPECT_EQ(r.result.failed, 1);
    EXPECT_TRUE(IsTlsError(r.result.error)) << r.result.errorText;
  }
  {
    // The server's own self-signed certificate, the pin another authority.
    TlsServer server(m_dir, "localhost", false);
    ASSERT_TRUE(server.ok());
    const HttpReply r = Get(m_service, "https://localhost:" + std::to_string(server.port()) + "/");
    EXPECT_EQ(r.result.failed, 1);
    EXPECT_TRUE(IsTlsError(r.result.error)) << r.result.errorText;
  }
}

}  // namespace
}  // namespace tarvox

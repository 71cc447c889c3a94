// The upload to an https:// crash server on Windows, checked against the
// site's authority (deploy.ini's CaFile) as on Linux. The server is openssl's
// s_server of the build machine (support/windows/tlsserver.h): it takes the
// whole form over TLS but answers no POST, so a trusted upload ends waiting
// for the answer, after the last byte; a refused one ends before the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "support/tempdir.h"
#include "support/windows/tlsserver.h"
#include "upload.h"
#include "uploadcases.h"

namespace tarvox {
namespace {

using namespace test;  // NOLINT: the shared cases

TEST(CrashUploadTls, ATlsServerIsCheckedAgainstTheSitesAuthority) {
  if (!RunInPrivateNetwork([] {}))
    GTEST_SKIP() << "starts a server of the build machine: only in the test's own namespace";
  struct Case {
    const char* name;
    std::string certFor;
    bool signedByCa;
    bool pinned;  // deploy.ini names the test authority
    bool sent;
  };
  const Case cases[] = {
      {"trusted and matching", "localhost", true, true, true},
      {"authority unknown to the system", "localhost", true, false, false},
      {"another host's certificate", "other.example", true, true, false},
      {"self-signed server", "localhost", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedDir pki;
    const TlsServer server(pki, c.certFor, c.signedByCa);
    ASSERT_TRUE(server.ok()) << "openssl s_server did not start";
    TempDir dir;
    WriteDump(dir, 5000);
    const std::vector<Stage> stages =
        Upload({dir.file(kName), "a@b.example", "tls",
                "https://localhost:" + std::to_string(server.port()),
                c.pinned ? "Z:" + pki.unix("ca.pem") : "", ""});
    ASSERT_FALSE(stages.empty());
    for (const Stage& s : stages) EXPECT_NE(s.code, kUploadDone) << s;
    const bool waited = std::find(stages.begin(), stages.end(),
                                  Stage{kUploadWaitResponse, 0}) != stages.end();
    const bool allWritten = std::find(stages.begin(), stages.end(),
                                      Stage{kUploadProgress, 90}) != stages.end();
    if (c.sent) {
      // The form went out whole over the checked connection.
      EXPECT_TRUE(waited && allWritten) << ::testing::PrintToString(stages);
      EXPECT_EQ(stages.back().code, kUploadWaitResponseFailed);
    } else {
      // Refused at the handshake: the user sees the failure, nothing is sent.
      EXPECT_FALSE(waited || allWritten) << ::testing::PrintToString(stages);
      EXPECT_TRUE(IsUploadFailure(stages.back().code)) << stages.back();
    }
  }
}

}  // namespace
}  // namespace tarvox

// The upload's TLS checks, the dump file's checks and the naming of frames,
// on Linux.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/simnet.h"
#include "support/tempdir.h"
#include "support/testpki.h"
#include "symbolize.h"
#include "upload.h"
#include "uploadcases.h"

namespace tarvox {
namespace {

using namespace test;  // NOLINT: the shared cases

// An https:// crash server is reached with certificate and host checks
// against the site's CaFile; a server the authority does not vouch for gets
// nothing.
TEST(CrashUpload, ATlsServerIsCheckedAgainstTheSitesAuthority) {
  const std::string net = test::TestLoopbackNet();
  struct Case {
    const char* name;
    std::string certFor;
    bool trustCa;
    uint32_t last;
  };
  const Case cases[] = {
      {"trusted and matching", net + ".7", true, kUploadDone},
      {"unknown authority", net + ".7", false, kUploadSendFailed},
      {"another host's certificate", net + ".8", true, kUploadSendFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir pkiDir;
    const test::TestPki pki(pkiDir, c.certFor);
    ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
    SimNetwork::Options o = CrashSite();
    o.extraArgs = {"--tls-cert", pki.cert, "--tls-key", pki.key, "--tls-roles", "crash"};
    SimNetwork sim(o, net);
    ASSERT_TRUE(sim.ok());
    const std::string server = "https://" + sim.address("crash");
    ASSERT_NE(sim.DeployIni().find("CrashReportServer=" + server + "\n"), std::string::npos)
        << sim.DeployIni();
    TempDir dir;
    const std::string file = WriteDump(dir, 5000);
    const std::vector<Stage> stages = Upload(
        {dir.file(kName), "a@b.example", "tls", server, c.trustCa ? pki.ca : pkiDir.file("none"),
         ""});
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back().code, c.last);
    EXPECT_EQ(sim.Requests("crash.report").empty(), c.last != kUploadDone);
    if (c.last == kUploadDone) {
      EXPECT_EQ(RecordedBody(sim), ExpectedBody("a@b.example", "tls", file));
    }
    EXPECT_EQ(sim.FlaggedProblems(), "");
  }
}

// Only a bounded regular file directly inside the private dump folder is
// read and sent.
TEST(CrashUpload, OnlyADumpInThePrivateFolderIsRead) {
  TempDir dir;
  const std::string folder = dir.file("TarvoxAssist");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  test::WriteAll(folder + "/" + kName, "dump");
  test::WriteAll(dir.file("secret"), "not a dump");
  ::symlink(dir.file("secret").c_str(), (folder + "/link.dmp").c_str());
  ::mkfifo((folder + "/pipe.dmp").c_str(), 0600);
  std::string why;
  EXPECT_EQ(ReadDumpFile(folder + "/" + kName, folder, &why).value_or(""), "dump") << why;
  for (const std::string& bad : {dir.file("secret"), folder + "/link.dmp", folder + "/pipe.dmp",
                                 folder + "/../secret", std::string("relative.dmp")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ReadDumpFile(bad, folder, &why));
  }
  test::WriteAll(folder + "/big.dmp", std::string(kMaxDumpBytes + 1, 'x'));
  EXPECT_FALSE(ReadDumpFile(folder + "/big.dmp", folder, &why));
  ::chmod(folder.c_str(), 0755);
  EXPECT_FALSE(ReadDumpFile(folder + "/" + kName, folder, &why)) << "a folder others can enter";
}

// Naming the frames never asks a symbol server, whatever the environment
// names: a listener on loopback stands in for one and receives nothing.
TEST(CrashSymbols, NamingFramesNeverAsksADebuginfodServer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  ::setenv("DEBUGINFOD_URLS", url.c_str(), 1);
  ::setenv("DEBUGINFOD_TIMEOUT", "2", 1);
  // A frame inside a system program without its debug information: libdw
  // would ask the server for it by build id.
  std::string buildId = "-";
  {
    FILE* p = ::popen("readelf -n /usr/bin/true 2>/dev/null | sed -n 's/.*Build ID: //p'", "r");
    char buf[128] = {};
    if (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) {
      buildId = buf;
      while (!buildId.empty() && (buildId.back() == '\n' || buildId.back() == ' '))
        buildId.pop_back();
    }
    if (p != nullptr) ::pclose(p);
  }
  const std::string dump = "Stack:\n  #0 pc 0x555555556000 sp 0x7ffc00000000\nModules:\n"
                           "  base 0x555555554000 build-id " +
                           buildId + " /usr/bin/true\n";
  const std::string stack = SymbolisedStack(dump);
  EXPECT_NE(stack.find("#0 0x555555556000"), std::string::npos) << stack;
  EXPECT_EQ(std::getenv("DEBUGINFOD_URLS"), nullptr);
  pollfd pfd{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&pfd, 1, 200), 0) << "the symbol server was asked";
  ::close(listener);
  ::unsetenv("DEBUGINFOD_URLS");
  ::unsetenv("DEBUGINFOD_TIMEOUT");
}

}  // namespace
}  // namespace tarvox

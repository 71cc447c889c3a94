// The reporter's upload against the simulator's crash report server: the
// exact body on the wire, the stages in their order, the failure paths and a
// stop on request.
#include "upload.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/base64.h"
#include "support/simnet.h"
#include "support/tempdir.h"
#include "support/testpki.h"
#include "symbolize.h"

namespace tarvox {
namespace {

using test::SimNetwork;
using test::TempDir;

constexpr char kName[] = "1.1.4.6-20261213-151403-30187-30188.dmp";
constexpr char kBoundary[] = "---------------------------7d629031603ca";

struct Stage {
  uint32_t code;
  int64_t value;
  bool operator==(const Stage&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stage& s) {
  return os << std::hex << "0x" << s.code << std::dec << "/" << s.value;
}

class Recorder {
 public:
  void operator()(uint32_t code, int64_t value) {
    std::scoped_lock lock(m_mutex);
    m_stages.push_back({code, value});
  }
  std::vector<Stage> stages() const {
    std::scoped_lock lock(m_mutex);
    return m_stages;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Stage> m_stages;
};

// A dump of `size` bytes of every value, written to a file named as dumps are.
std::string WriteDump(const TempDir& dir, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 7 % 256);
  test::WriteAll(dir.file(kName), bytes);
  return bytes;
}

std::string ExpectedBody(const std::string& email, const std::string& description,
                         const std::string& file) {
  const std::string b = kBoundary;
  return "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"Email\"\r\n\r\n" + email +
         "\r\n--" + b + "\r\n" + "Content-Disposition: form-data; name=\"FileName\"\r\n\r\n" +
         kName + "\r\n--" + b + "\r\n" +
         "Content-Disposition: form-data; name=\"Description\"\r\n\r\n" + description + "\r\n--" +
         b + "\r\n" + "Content-Disposition: form-data; name=\"filedata\"; filename=\"" + kName +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file + "\r\n--" + b + "--\r\n";
}

std::string RecordedBody(const SimNetwork& sim) {
  const auto records = sim.Requests("crash.report");
  if (records.empty()) return "<none>";
  return Base64Decode(SimNetwork::Member(records.back().get(), "body_b64")).value_or("<bad>");
}

std::vector<Stage> Upload(const UploadInputs& in) {
  Recorder rec;
  CHttpUploadFileProc proc(in, std::ref(rec));
  proc.Start();
  proc.Join();
  return rec.stages();
}

SimNetwork::Options CrashSite() {
  SimNetwork::Options o;
  o.crash = true;
  o.dns = false;
  return o;
}

TEST(CrashUpload, SendsTheExactFormAndReportsEveryStage) {
  struct Case {
    const char* name;
    std::string email;
    std::string description;
    size_t fileSize;
  };
  const Case cases[] = {
      {"typed texts", "user@example.org", "点了登录以后程序就退出了。\r\nthen it stopped", 2500},
      {"empty texts", "", "", 1024},
  };
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = WriteDump(dir, c.fileSize);
    const std::vector<Stage> stages =
        Upload({dir.file(kName), c.email, c.description, sim.address("crash"), "", ""});

    const std::string body = ExpectedBody(c.email, c.description, file);
    EXPECT_EQ(RecordedBody(sim), body);
    EXPECT_EQ(sim.FlaggedProblems(), "");

    std::vector<Stage> expected = {{kUploadOpenFile, 0},    {kUploadProgress, 5},
                                   {kUploadInitNetwork, 0}, {kUploadConnect, 0},
                                   {kUploadOpenRequest, 0}, {kUploadProgress, 10},
                                   {kUploadSend, 0}};
    for (size_t sent = 0; sent < file.size();) {
      sent += std::min<size_t>(1024, file.size() - sent);
      expected.push_back({kUploadProgress, static_cast<int64_t>(10 + 80 * sent / body.size())});
    }
    expected.insert(expected.end(), {{kUploadProgress, 90},
                                     {kUploadWaitResponse, 0},
                                     {kUploadProgress, 100},
                                     {kUploadDone, 0}});
    EXPECT_EQ(stages, expected);
  }
}

// A text that holds the boundary would end the form early: another boundary
// is chosen and the server reads the text whole.
TEST(CrashUpload, ReplacesABoundaryThatOccursInTheText) {
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  WriteDump(dir, 300);
  const std::string description = std::string("before\r\n--") + kBoundary + "\r\nafter";
  const std::vector<Stage> stages =
      Upload({dir.file(kName), "", description, sim.address("crash"), "", ""});
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.back().code, kUploadDone);
  const auto records = sim.Requests("crash.report");
  ASSERT_EQ(records.size(), 1u);
  const JsonNode upload = records[0].get().Member("upload");
  EXPECT_NE(SimNetwork::Member(upload, "boundary"), kBoundary);
  EXPECT_EQ(SimNetwork::Member(upload.Member("fields"), "Description"), description);
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

// A loopback port that nobody listens on.
std::string ClosedPort(const std::string& host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return host + ":" + std::to_string(ntohs(a.sin_port));
}

TEST(CrashUpload, FailuresEndInTheirStage) {
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  WriteDump(dir, 2000);
  struct Case {
    const char* name;
    const char* fault;  // scenario change before the upload
    std::string path;
    std::string server;
    uint32_t last;
  };
  const Case cases[] = {
      {"server error", R"({"faults": {"crash.report": {"mode": "status", "status": 500}}})",
       dir.file(kName), sim.address("crash"), kUploadWaitResponseFailed},
      {"redirect", R"({"faults": {"crash.report": {"mode": "status", "status": 302,
         "headers": {"Location": "http://127.0.0.1:1/"}}}})",
       dir.file(kName), sim.address("crash"), kUploadWaitResponseFailed},
      {"no answer", R"({"faults": {"crash.report": {"mode": "close"}}})", dir.file(kName),
       sim.address("crash"), kUploadWaitResponseFailed},
      {"server unreachable", nullptr, dir.file(kName), ClosedPort(sim.net() + ".8"),
       kUploadSendFailed},
      {"not a host name", nullptr, dir.file(kName), "crash/../x", kUploadConnectFailed},
      {"no dump", nullptr, dir.file("missing.dmp"), sim.address("crash"), kUploadOpenFileFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) {
      ASSERT_TRUE(sim.SetState(c.fault));
    }
    const std::vector<Stage> stages = Upload({c.path, "", "", c.server, "", ""});
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back().code, c.last);
    for (const Stage& s : stages) {
      EXPECT_NE(s.code, kUploadDone);
      EXPECT_FALSE(IsUploadFailure(s.code) && s.code != c.last) << s;
    }
    EXPECT_STRNE(UploadStageText(c.last), "");
  }
}

// A stop request ends the upload at its next step; nothing is posted after.
TEST(CrashUpload, StopsQuietlyOnRequest) {
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  WriteDump(dir, 20000);
  for (const uint32_t stopAt : {kUploadInitNetwork, kUploadSend, kUploadWaitResponse}) {
    SCOPED_TRACE(stopAt);
    // The server holds the answer, so only the stop can end the wait.
    ASSERT_TRUE(sim.SetState(R"({"faults": {"crash.report": {"mode": "hang"}}})"));
    Recorder rec;
    CHttpUploadFileProc* self = nullptr;
    CHttpUploadFileProc proc({dir.file(kName), "", "", sim.address("crash"), "", ""},
                             [&](uint32_t code, int64_t value) {
                               rec(code, value);
                               if (code == stopAt) self->RequestStop();
                             });
    self = &proc;
    proc.Start();
    proc.Join();
    const std::vector<Stage> stages = rec.stages();
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back().code, stopAt);
    sim.Control("POST", "/reset", R"({"what": ["faults"]})");
  }
}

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

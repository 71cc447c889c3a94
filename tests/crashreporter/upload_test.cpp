// The reporter's upload against the simulator's crash report server: the
// exact body on the wire, the stages in their order, the failure paths and a
// stop on request.
#include "upload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/simnet.h"
#include "support/sockets.h"
#include "support/tempdir.h"
#include "uploadcases.h"

namespace tarvox {
namespace {

using namespace test;  // NOLINT: the shared cases

// Each case uploads its own dump and checks two things: the bytes the simulator recorded, and the
// full sequence of stage callbacks. Both cases share one simulator but each gets a fresh TempDir,
// so the dump file holds that case's size.
TEST(CrashUpload, SendsTheExactFormAndReportsEveryStage) {
  struct Case {
    const char* name;
    std::string email;
    std::string description;
    // The sizes 2500 and 1024 cover both kinds of ending for the 1024-byte progress steps below:
    // 2500 ends with a partial chunk and 1024 ends with exactly one full chunk.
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
    // The inputs are dump path, email, description and server, followed by two empty strings.
    // Upload returns only after the upload thread has been joined.
    const std::vector<Stage> stages =
        Upload({dir.file(kName), c.email, c.description, sim.address("crash"), "", ""});

    const std::string body = ExpectedBody(c.email, c.description, file);
    // RecordedBody reads the newest crash.report request. So although the simulator is shared,
    // each case checks the body of its own upload.
    EXPECT_EQ(RecordedBody(sim), body);
    EXPECT_EQ(sim.FlaggedProblems(), "");

    // These stages come before the file bytes. Progress is 5 after the file is opened and 10 once
    // the request is opened.
    std::vector<Stage> expected = {{kUploadOpenFile, 0},    {kUploadProgress, 5},
                                   {kUploadInitNetwork, 0}, {kUploadConnect, 0},
                                   {kUploadOpenRequest, 0}, {kUploadProgress, 10},
                                   {kUploadSend, 0}};
    // One progress stage is expected per 1024-byte chunk of the file. Its value is 10 plus 80
    // times the file bytes sent so far, divided by the whole body size, with integer division.
    // Example: 2500 bytes gives sent values of 1024, 2048 and 2500, so three stages. The body is
    // longer than the file, so none of them reaches 90.
    for (size_t sent = 0; sent < file.size();) {
      sent += std::min<size_t>(1024, file.size() - sent);
      expected.push_back({kUploadProgress, static_cast<int64_t>(10 + 80 * sent / body.size())});
    }
    // After the last chunk come 90 (everything written), the response wait, 100, and done.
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
  // The description holds a line that is exactly "--" plus kBoundary. That is the delimiter
  // ExpectedBody uses, so sending the text unchanged would split it into two form parts.
  const std::string description = std::string("before\r\n--") + kBoundary + "\r\nafter";
  const std::vector<Stage> stages =
      Upload({dir.file(kName), "", description, sim.address("crash"), "", ""});
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.back().code, kUploadDone);
  const auto records = sim.Requests("crash.report");
  ASSERT_EQ(records.size(), 1u);
  const JsonNode upload = records[0].get().Member("upload");
  // The simulator reports the boundary it actually parsed, and it must differ from kBoundary.
  EXPECT_NE(SimNetwork::Member(upload, "boundary"), kBoundary);
  EXPECT_EQ(SimNetwork::Member(upload.Member("fields"), "Description"), description);
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

// A loopback port that nobody listens on.
std::string ClosedPort(const std::string& host) {
  // Binds a socket to port 0 so the system picks a free port, then reads that port back with
  // getsockname. The socket is closed before returning, so nothing listens on the port.
  test::StartTestSockets();
  const test::SocketHandle fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  // getsockname both reads and updates len, so len must start at the size of the buffer.
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  test::CloseTestSocket(fd);
  // ntohs turns the network-order port into a host-order number for the text.
  return host + ":" + std::to_string(ntohs(a.sin_port));
}

// Each case changes one thing: the simulator's answer, the server address or the dump path. Its
// stages must end in that case's own failure stage, with no done stage and no other failure stage
// anywhere.
TEST(CrashUpload, FailuresEndInTheirStage) {
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  WriteDump(dir, 2000);
  struct Case {
    const char* name;
    // Faults are never reset between cases. The cases without one never get an answer from the
    // crash server: one uses a closed port, one a malformed host, and one fails before any network
    // step.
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
    // Every failure stage must have a non-empty text.
    EXPECT_STRNE(UploadStageText(c.last), "");
  }
}

// A stop request ends the upload at its next step; nothing is posted after.
TEST(CrashUpload, StopsQuietlyOnRequest) {
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  WriteDump(dir, 20000);
  // The stop is requested from inside the callback once stopAt is reported. The 20000-byte dump
  // gives the send stage many chunks.
  for (const uint32_t stopAt : {kUploadInitNetwork, kUploadSend, kUploadWaitResponse}) {
    SCOPED_TRACE(stopAt);
    // The server holds the answer, so only the stop can end the wait.
    ASSERT_TRUE(sim.SetState(R"({"faults": {"crash.report": {"mode": "hang"}}})"));
    Recorder rec;
    // The callback is built before proc exists, so it reaches proc through self. self is set
    // before Start, and callbacks only run after Start.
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
    // The stop stage itself must be the last one: no failure and no done stage may follow it.
    EXPECT_EQ(stages.back().code, stopAt);
    // Clears the hang fault after each pass; the next pass sets it again before its upload.
    sim.Control("POST", "/reset", R"({"what": ["faults"]})");
  }
}

}  // namespace
}  // namespace tarvox

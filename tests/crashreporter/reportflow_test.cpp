// The report flow both windows apply, with a window that records what it is
// told and a stage queue drained on the test's thread, as a window's
// message loop would.
#include "reportflow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "support/simnet.h"
#include "support/tempdir.h"
#include "uploadcases.h"

namespace tarvox {
namespace {

using namespace test;  // NOLINT: the shared cases

class RecordingWindow : public ReportWindow {
 public:
  void EnterState(ReportState state) override { states.push_back(state); }
  void ShowProgress(int percent) override { progress = percent; }
  void ShowStage(const char* text) override { stage = text; }
  bool Ask(const char* text, bool yesNo) override {
    asked.push_back(text);
    return yesNo ? answer : true;
  }
  void End(bool sent) override {
    ended = true;
    endedSent = sent;
  }

  std::vector<ReportState> states;
  int progress = 0;
  std::string stage;
  std::vector<std::string> asked;
  bool answer = true;
  bool ended = false;
  bool endedSent = false;
};

// Stages from the upload thread, handed to the flow on the test's thread.
class StageQueue {
 public:
  void Post(uint32_t code, int64_t value) {
    std::scoped_lock lock(m_mutex);
    m_queue.emplace_back(code, value);
    m_cv.notify_all();
  }
  // Hands stages over until the flow leaves the sending state.
  void Drain(CReportFlow& flow) {
    while (flow.state() == ReportState::Sending) {
      std::unique_lock lock(m_mutex);
      m_cv.wait_for(lock, std::chrono::seconds(1), [&] { return !m_queue.empty(); });
      if (m_queue.empty()) continue;
      const auto [code, value] = m_queue.front();
      m_queue.pop_front();
      lock.unlock();
      flow.OnStage(code, value);
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::pair<uint32_t, int64_t>> m_queue;
};

// A flow for the dump at `dumpPath`, sending to `server`, with its window and
// stage queue.
struct FlowRig {
  FlowRig(const std::string& dumpPath, const std::string& server)
      : flow(Options(dumpPath, server), window,
             [this](uint32_t code, int64_t value) { stages.Post(code, value); }) {}
  static ReporterOptions Options(const std::string& dumpPath, const std::string& server) {
    ReporterOptions o;
    o.dumpPath = dumpPath;
    o.server = server;
    return o;
  }
  RecordingWindow window;
  StageQueue stages;
  CReportFlow flow;
};

TEST(ReportFlow, SendsOnceThenThanksAndCloses) {
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  const std::string file = WriteDump(dir, 1500);
  FlowRig rig(dir.file(kName), sim.address("crash"));
  auto& [window, stages, flow] = rig;
  // What the details show is what goes out.
  const MultipartForm shown = flow.FormFor("a@b.example", "x");
  flow.Send("a@b.example", "x");
  flow.Send("a@b.example", "twice");  // ignored while sending
  stages.Drain(flow);
  EXPECT_EQ(window.states, (std::vector{ReportState::Sending, ReportState::Done}));
  EXPECT_EQ(window.progress, 100);
  EXPECT_EQ(window.stage, "完成");
  EXPECT_EQ(window.asked, std::vector<std::string>{"已成功发送错误报告。感谢您的支持！"});
  EXPECT_TRUE(window.ended && window.endedSent);
  EXPECT_EQ(RecordedBody(sim), shown.preamble + file + shown.epilogue);
  EXPECT_EQ(sim.Requests("crash.report").size(), 1u);
}

TEST(ReportFlow, AFailureSaysSoAndAllowsAnotherTry) {
  struct Case {
    const char* name;
    bool dumpThere;
    const char* stage;
  };
  const Case cases[] = {
      {"server error", true, "等待回应失败"},
      {"no dump", false, "打开文件失败"},
  };
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  ASSERT_TRUE(sim.SetState(R"({"faults": {"crash.report": {"mode": "status", "status": 500}}})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.dumpThere) WriteDump(dir, 100);
    FlowRig rig(dir.file(kName), sim.address("crash"));
    auto& [window, stages, flow] = rig;
    flow.Send("", "");
    stages.Drain(flow);
    EXPECT_EQ(window.states, (std::vector{ReportState::Sending, ReportState::Idle}));
    EXPECT_EQ(window.stage, c.stage);
    EXPECT_EQ(window.asked, std::vector<std::string>{c.stage});
    EXPECT_FALSE(window.ended);
    // Idle again: button 365 closes without a question.
    flow.CancelOrClose();
    EXPECT_TRUE(window.ended);
    EXPECT_FALSE(window.endedSent);
  }
}

// Cancelling asks first; "yes" stops the upload and nothing it reports
// afterwards reaches the window.
TEST(ReportFlow, CancelAsksAndStopsOnYes) {
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  ASSERT_TRUE(sim.SetState(R"({"faults": {"crash.report": {"mode": "hang"}}})"));
  TempDir dir;
  WriteDump(dir, 100);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    FlowRig rig(dir.file(kName), sim.address("crash"));
    auto& [window, stages, flow] = rig;
    window.answer = yes;
    flow.Send("", "");
    flow.CancelOrClose();
    EXPECT_EQ(window.asked, std::vector<std::string>{"取消发送？"});
    EXPECT_FALSE(window.ended);
    EXPECT_EQ(flow.state(), yes ? ReportState::Idle : ReportState::Sending);
    if (yes) {
      EXPECT_EQ(window.states, (std::vector{ReportState::Sending, ReportState::Idle}));
      flow.OnStage(kUploadDone, 0);  // a late stage of the stopped upload
      EXPECT_EQ(window.states.back(), ReportState::Idle);
      EXPECT_FALSE(window.ended);
    }
  }
}

}  // namespace
}  // namespace tarvox

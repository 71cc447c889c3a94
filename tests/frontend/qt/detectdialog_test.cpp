// The fault-detection window against the simulated site (pings answered by
// a stand-in, so nothing here sends ICMP), its repair buttons, and a
// screenshot with a conclusion.
#include "frontend/qt/detection/detectdialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <map>
#include <mutex>

#include "core/paths.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/urlopener.h"
#include "support/simrig.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// Ping always reports an answer and Resolve always returns no address, whatever host is asked, so
// the diagnosis sees reachable hosts without any name lookup.
class AnsweringProbes : public DetectProbes {
 public:
  bool Ping(const std::string&) override { return true; }
  std::optional<std::string> Resolve(const std::string&) override { return std::nullopt; }
};

// Builds a run that both started and finished, with the given exit code and captured output; the
// repair cases use it for their done and failed outcomes, and the rig's default Finished(0, "")
// makes scripts succeed with no output unless a test sets otherwise.
ProgramRun Finished(int code, const std::string& output) {
  ProgramRun r;
  r.started = r.finished = true;
  r.exitCode = code;
  r.output = output;
  return r;
}

// Wires a dialog to the simulated site: the rig's process, probes that always answer, the account
// alice, one fixed connection name, and script and link callbacks that record what the dialog asks
// for. window is declared last, so it is destroyed before the mutex and the vectors its callbacks
// write to.
struct DetectWindowRig {
  explicit DetectWindowRig(const std::function<void(DeploySettings&)>& tweak = {})
      : rig(Options(), test::TestLoopbackNet(), tweak) {
    DetectWindowServices s;
    s.process = rig.process.get();
    s.probes = std::make_unique<AnsweringProbes>();
    s.formAccount = [] { return std::string("alice"); };
    s.connectionName = [](const std::string&) { return std::string("Tarvox Campus Wired"); };
    // Repair scripts run on worker threads, so each command is appended under the mutex; the reply
    // is whatever scriptRun holds at that moment, which lets a test set the outcome before
    // clicking.
    s.runScript = [this](const RepairCommand& c, const RunLimits&) {
      std::scoped_lock lock(mutex);
      commands.push_back(c);
      return scriptRun;
    };
    // The URL is recorded before it is forwarded to the shared opener, so a test sees what was
    // asked for even when the opener refuses it or has been replaced.
    s.openLink = [this](const std::string& url) {
      links.push_back(url);
      return OpenLinkUrl(QString::fromStdString(url));
    };
    // With its trailing slash and space, this gives program paths such as /opt/tarvox
    // dir/AutoSetIp.sh, which the repair test expects as written.
    s.scriptDir = "/opt/tarvox dir/";
    window = std::make_unique<CDetectDlg>(std::move(s));
  }
  static test::SimNetwork::Options Options() {
    test::SimNetwork::Options o;
    // The scenario names the simulated terminal by its MAC and marks it admitted under alice,
    // matching formAccount, so the diagnosis can conclude the user is online.
    o.scenario = std::string(R"({"terminals": {")") + test::SimNetwork::kTerminalMac +
                 R"(": {"admitted": true, "account": "alice"}}})";
    return o;
  }
  // The spy is attached before the click so a quick resultShown is not missed; a failed wait
  // returns from this helper only, and the calling test's later checks then fail instead.
  void RunDiagnosis() {
    QSignalSpy shown(window.get(), &CDetectDlg::resultShown);
    window->button(CDetectDlg::kStart)->click();
    ASSERT_TRUE(shown.wait(30000));
  }

  test::SimRig rig;
  std::mutex mutex;
  ProgramRun scriptRun = Finished(0, "");
  std::vector<RepairCommand> commands;
  std::vector<std::string> links;
  std::unique_ptr<CDetectDlg> window;
};

TEST(DetectWindowTest, ShowsTheConclusionAndTheFactsAndComesBack) {
  DetectWindowRig r;
  ASSERT_TRUE(r.rig.sim.ok());
  r.window->show();
  // Before a run the start button reads 开始检测; once the result is shown it reads 一键检测, checked
  // below.
  EXPECT_EQ(r.window->button(CDetectDlg::kStart)->text(), QStringLiteral("开始检测"));
  r.RunDiagnosis();
  CDetectDlg& w = *r.window;
  EXPECT_TRUE(w.conclusion()->toPlainText().startsWith(QStringLiteral("亲，您已经可以上网啦^-^")))
      << w.conclusion()->toPlainText().toStdString();
  // The combos, check boxes and edits are fetched by numeric id; the expected values follow from
  // the admitted alice terminal in the scenario.
  EXPECT_EQ(w.combo(3321)->currentText(), QStringLiteral("1:云认证"));
  EXPECT_EQ(w.combo(1044)->currentText(), QStringLiteral("2:已认证"));
  EXPECT_EQ(w.combo(1071)->currentText(), QStringLiteral("2:可以上网"));
  EXPECT_TRUE(w.check(1074)->isChecked());
  EXPECT_TRUE(w.check(1079)->isChecked());
  // IP and MAC come from the simulated terminal, and the account from formAccount.
  EXPECT_EQ(w.edit(1050)->text().toStdString(), r.rig.sim.terminalIp());
  EXPECT_EQ(w.edit(1051)->text().toStdString(), test::SimNetwork::kTerminalMac);
  EXPECT_EQ(w.edit(1052)->text(), QStringLiteral("alice"));
  EXPECT_FALSE(w.edit(1049)->text().isEmpty());
  EXPECT_EQ(w.button(CDetectDlg::kStart)->text(), QStringLiteral("一键检测"));
  EXPECT_TRUE(w.button(CDetectDlg::kStart)->isEnabled());

  // TARVOX_SCREENSHOT_DIR comes from the build; mkpath creates it when missing, and grab renders
  // the window off screen into the PNG.
  const QString dir = QStringLiteral(TARVOX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_TRUE(w.grab().save(dir + QStringLiteral("/detect_window.png")));
}

TEST(DetectWindowTest, RepairButtonsRunTheirScriptsWithTheConnectionAsOneArgument) {
  DetectWindowRig r;
  ASSERT_TRUE(r.rig.sim.ok());
  QSignalSpy done(r.window.get(), &CDetectDlg::scriptDone);
  // One OK is queued per outcome box, ahead of the clicks, so each box is answered without
  // blocking the test.
  for (int i = 0; i < 3; ++i) QueueMessageBoxAnswer(kIdOk);
  r.window->button(CDetectDlg::kAutoSetIp)->click();
  r.window->button(CDetectDlg::kResetNetwork)->click();
  r.window->button(CDetectDlg::kCloseRandomMac)->click();
  // Each outcome is told in a box of its own.
  std::vector<MessageBoxRequest> boxes;
  // Answered boxes are drained on every poll and kept, since they arrive one at a time as the
  // workers finish; the wait ends only once three scriptDone signals and three boxes have both
  // been seen.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (MessageBoxRequest& b : TakeAnsweredQuestions()) boxes.push_back(b);
        return done.count() == 3 && boxes.size() == 3;
      },
      10000));
  // Each script runs on a worker of its own, so they may start in any order.
  std::map<std::string, std::vector<std::string>> started;
  {
    std::scoped_lock lock(r.mutex);
    // Keyed by program path, so arrival order does not matter; a repeated program would overwrite
    // its entry, which the size check catches.
    for (const RepairCommand& c : r.commands) started[c.program] = c.args;
    EXPECT_EQ(r.commands.size(), 3u);
  }
  // The connection name, spaces and all, is a single argument to AutoSetIp and CloseRandomMac,
  // while ResetNetwork gets no arguments.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"/opt/tarvox dir/AutoSetIp.sh", {"Tarvox Campus Wired"}},
      {"/opt/tarvox dir/ResetNetwork.sh", {}},
      {"/opt/tarvox dir/CloseRandomMac.sh", {"Tarvox Campus Wired"}},
  };
  EXPECT_EQ(started, expected);
}

// The user learns how a script ended: its exit status and what it wrote,
// or that it did not start at all.
TEST(DetectWindowTest, ARepairScriptsOutcomeIsShown) {
  struct Case {
    const char* name;
    ProgramRun run;
    std::vector<std::string> shown;  // each must be in the message
    int icon;
  };
  // missing never started and carries only why; running started but never finished, the state the
  // dialog reports as still in progress.
  ProgramRun missing;
  missing.why = "/opt/tarvox dir/ResetNetwork.sh not found";
  ProgramRun running;
  running.started = true;
  const Case cases[] = {
      {"done",
       Finished(0, "Connection 'Tarvox' is up.\n"),
       {"修复操作已完成。", "Connection 'Tarvox' is up."},
       kMbIconInformation},
      {"failed",
       Finished(3, "ResetNetwork: nmcli not found\n"),
       {"修复操作失败，退出码：3", "ResetNetwork: nmcli not found"},
       kMbIconWarning},
      {"not started", missing, {"修复程序未能启动：", "ResetNetwork.sh not found"}, kMbIconWarning},
      {"still running", running, {"修复操作仍在进行中"}, kMbIconWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case keeps each case's scriptRun and dialog apart.
    DetectWindowRig r;
    ASSERT_TRUE(r.rig.sim.ok());
    r.scriptRun = c.run;
    // Leftover queued answers and earlier answered boxes are discarded, so boxes[0] below is the
    // one this click raised.
    ClearMessageBoxAnswers();
    TakeAnsweredQuestions();
    QSignalSpy done(r.window.get(), &CDetectDlg::scriptDone);
    QueueMessageBoxAnswer(kIdOk);
    r.window->button(CDetectDlg::kResetNetwork)->click();
    ASSERT_TRUE(done.wait(10000));
    std::vector<MessageBoxRequest> boxes;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (MessageBoxRequest& b : TakeAnsweredQuestions()) boxes.push_back(b);
          return !boxes.empty();
        },
        10000));
    const std::string text = boxes[0].text.toStdString();
    for (const std::string& part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << text;
    // Masking with 0xF0 keeps only the icon part of the style, so information is told apart from
    // warning.
    EXPECT_EQ(boxes[0].style & 0xF0, c.icon);
    ClearMessageBoxAnswers();
  }
}

TEST(DetectWindowTest, ResetBindingOpensTheHelpPageWithTheDiagnosedGateway) {
  DetectWindowRig r;
  ASSERT_TRUE(r.rig.sim.ok());
  // The opener reports success without opening anything; the rig's openLink has already recorded
  // the URL by then.
  SetUrlOpener([](const std::string&) { return true; });
  r.RunDiagnosis();
  r.window->button(CDetectDlg::kResetBinding)->click();
  // Restored before the asserts, so a failing one cannot leave the stub installed for later tests.
  SetUrlOpener(nullptr);
  ASSERT_EQ(r.links.size(), 1u);
  const LoginSnapshot s = r.rig.process->Snapshot();
  // The help URL joins the cloud host from the login snapshot with the gateway address the
  // diagnosis found, which is why the diagnosis runs before the click.
  EXPECT_EQ(r.links[0], "http://" + s.cloud + "/cmps/admin.php/Help/showRandomMacHelp?ip=" +
                            r.rig.sim.host("gateway"));
}

TEST(DetectWindowTest, WithoutALoginServerResetBindingShowsTheBuiltInPage) {
  test::TempDir data;
  // Points the application paths at a temporary directory for this test instead of the real data
  // directory.
  AppPaths paths;
  paths.dataDir = data.path();
  SetAppPaths(paths);
  std::vector<std::string> opened;
  SetUrlOpener([&opened](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  {
    // The tweak clears the login server; no diagnosis runs, yet the click still opens a page. The
    // inner scope destroys the window before the opener and paths are reset.
    DetectWindowRig r([](DeploySettings& d) { d.loginServer.clear(); });
    r.window->button(CDetectDlg::kResetBinding)->click();
  }
  SetUrlOpener(nullptr);
  SetAppPaths(AppPaths{});
  ASSERT_EQ(opened.size(), 1u);
  // Without a login server the link is a local file holding the built-in 404 page, with its hint
  // to try the fault diagnosis.
  const QUrl page(QString::fromStdString(opened[0]));
  ASSERT_TRUE(page.isLocalFile()) << opened[0];
  QFile file(page.toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(html.contains(QStringLiteral("404错误页面不存在")));
  EXPECT_TRUE(html.contains(QStringLiteral("尝试“故障诊断”，检测网络状态")));
}

}  // namespace
}  // namespace tarvox

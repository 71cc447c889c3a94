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
#include <QUrl>

#include "core/paths.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/urlopener.h"
#include "support/simrig.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

class AnsweringProbes : public DetectProbes {
 public:
  bool Ping(const std::string&) override { return true; }
  std::optional<std::string> Resolve(const std::string&) override { return std::nullopt; }
};

struct DetectWindowRig {
  explicit DetectWindowRig(const std::function<void(DeploySettings&)>& tweak = {})
      : rig(Options(), test::TestLoopbackNet(), tweak) {
    DetectWindowServices s;
    s.process = rig.process.get();
    s.probes = std::make_unique<AnsweringProbes>();
    s.formAccount = [] { return std::string("alice"); };
    s.connectionName = [](const std::string&) { return std::string("Tarvox Campus Wired"); };
    s.runScript = [this](const RepairCommand& c) {
      commands.push_back(c);
      return true;
    };
    s.openLink = [this](const std::string& url) {
      links.push_back(url);
      return OpenLinkUrl(QString::fromStdString(url));
    };
    s.scriptDir = "/opt/tarvox dir/";
    window = std::make_unique<CDetectDlg>(std::move(s));
  }
  static test::SimNetwork::Options Options() {
    test::SimNetwork::Options o;
    o.scenario = std::string(R"({"terminals": {")") + test::SimNetwork::kTerminalMac +
                 R"(": {"admitted": true, "account": "alice"}}})";
    return o;
  }
  void RunDiagnosis() {
    QSignalSpy shown(window.get(), &CDetectDlg::resultShown);
    window->button(CDetectDlg::kStart)->click();
    ASSERT_TRUE(shown.wait(30000));
  }

  test::SimRig rig;
  std::vector<RepairCommand> commands;
  std::vector<std::string> links;
  std::unique_ptr<CDetectDlg> window;
};

TEST(DetectWindowTest, ShowsTheConclusionAndTheFactsAndComesBack) {
  DetectWindowRig r;
  ASSERT_TRUE(r.rig.sim.ok());
  r.window->show();
  EXPECT_EQ(r.window->button(CDetectDlg::kStart)->text(), QStringLiteral("开始检测"));
  r.RunDiagnosis();
  CDetectDlg& w = *r.window;
  EXPECT_TRUE(w.conclusion()->toPlainText().startsWith(QStringLiteral("亲，您已经可以上网啦^-^")))
      << w.conclusion()->toPlainText().toStdString();
  EXPECT_EQ(w.combo(3321)->currentText(), QStringLiteral("1:云认证"));
  EXPECT_EQ(w.combo(1044)->currentText(), QStringLiteral("2:已认证"));
  EXPECT_EQ(w.combo(1071)->currentText(), QStringLiteral("2:可以上网"));
  EXPECT_TRUE(w.check(1074)->isChecked());
  EXPECT_TRUE(w.check(1079)->isChecked());
  EXPECT_EQ(w.edit(1050)->text().toStdString(), r.rig.sim.terminalIp());
  EXPECT_EQ(w.edit(1051)->text().toStdString(), test::SimNetwork::kTerminalMac);
  EXPECT_EQ(w.edit(1052)->text(), QStringLiteral("alice"));
  EXPECT_FALSE(w.edit(1049)->text().isEmpty());
  EXPECT_EQ(w.button(CDetectDlg::kStart)->text(), QStringLiteral("一键检测"));
  EXPECT_TRUE(w.button(CDetectDlg::kStart)->isEnabled());

  const QString dir = QStringLiteral(TARVOX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_TRUE(w.grab().save(dir + QStringLiteral("/detect_window.png")));
}

TEST(DetectWindowTest, RepairButtonsRunTheirScriptsWithTheConnectionAsOneArgument) {
  DetectWindowRig r;
  ASSERT_TRUE(r.rig.sim.ok());
  r.window->button(CDetectDlg::kAutoSetIp)->click();
  r.window->button(CDetectDlg::kResetNetwork)->click();
  r.window->button(CDetectDlg::kCloseRandomMac)->click();
  ASSERT_EQ(r.commands.size(), 3u);
  EXPECT_EQ(r.commands[0].program, "/opt/tarvox dir/AutoSetIp.sh");
  EXPECT_EQ(r.commands[0].args, std::vector<std::string>{"Tarvox Campus Wired"});
  EXPECT_EQ(r.commands[1].program, "/opt/tarvox dir/ResetNetwork.sh");
  EXPECT_TRUE(r.commands[1].args.empty());
  EXPECT_EQ(r.commands[2].program, "/opt/tarvox dir/CloseRandomMac.sh");
  EXPECT_EQ(r.commands[2].args, std::vector<std::string>{"Tarvox Campus Wired"});
}

TEST(DetectWindowTest, ResetBindingOpensTheHelpPageWithTheDiagnosedGateway) {
  DetectWindowRig r;
  ASSERT_TRUE(r.rig.sim.ok());
  SetUrlOpener([](const std::string&) { return true; });
  r.RunDiagnosis();
  r.window->button(CDetectDlg::kResetBinding)->click();
  SetUrlOpener(nullptr);
  ASSERT_EQ(r.links.size(), 1u);
  const LoginSnapshot s = r.rig.process->Snapshot();
  EXPECT_EQ(r.links[0], "http://" + s.cloud + "/cmps/admin.php/Help/showRandomMacHelp?ip=" +
                            r.rig.sim.host("gateway"));
}

TEST(DetectWindowTest, WithoutALoginServerResetBindingShowsTheBuiltInPage) {
  test::TempDir data;
  AppPaths paths;
  paths.dataDir = data.path();
  SetAppPaths(paths);
  std::vector<std::string> opened;
  SetUrlOpener([&opened](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  {
    DetectWindowRig r([](DeploySettings& d) { d.loginServer.clear(); });
    r.window->button(CDetectDlg::kResetBinding)->click();
  }
  SetUrlOpener(nullptr);
  SetAppPaths(AppPaths{});
  ASSERT_EQ(opened.size(), 1u);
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

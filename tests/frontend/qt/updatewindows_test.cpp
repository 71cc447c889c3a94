// The about box, the update prompt and the update window, driven as a user
// would, against the simulated version service and download server.
#include "frontend/qt/update/updatewindows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QMenu>
#include <QtTest/QTest>

#include "core/base64.h"
#include "core/locks.h"
#include "core/md5.h"
#include "core/paths.h"
#include "core/stringtable.h"
#include "core/updatetexts.h"
#include "frontend/qt/kit/hyperlink.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit_test_util.h"
#include "support/updatekey.h"
#include "support/simrig.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::SimNetwork;

// A site with the version service, the engine wired to it, and the update
// service as the main window builds it, starting nothing for real.
struct UpdateUiRig {
  // Each rig begins with no queued answers and no record of asked questions, so every
  // TakeAnsweredQuestions count in a test sees only the boxes that test raised; the update guard
  // is reset before any check runs.
  UpdateUiRig() : rig(Options()) {
    UpdateGuard::ResetForTests();
    ClearMessageBoxAnswers();
    TakeAnsweredQuestions();
  }
  // Answers a test queued but never used are dropped here, so they cannot answer a box raised by
  // the next test.
  ~UpdateUiRig() { ClearMessageBoxAnswers(); }
  // Turns on the simulated update service, which the version checks in these tests query.
  static SimNetwork::Options Options() {
    SimNetwork::Options o;
    o.update = true;
    return o;
  }
  // Builds the service the tests drive. withKey decides whether deploy carries the test key's
  // public half: with it the site's manifest is verified, and without it the tests below show that
  // an update is only announced. The launch, openUrl and exitClient callbacks only record into
  // launched, opened and exits, so nothing is started for real.
  std::unique_ptr<UpdateService> Service(bool withKey) {
    UpdateService::Services s;
    s.process = rig.process.get();
    s.http = &rig.http;
    s.deploy = rig.sim.Deploy();
    if (withKey) s.deploy.updatePublicKey = key.PublicKeyBase64();
    s.dataDir = dir.path();
    s.executableName = "tarvoxassist";
    // Reports every launch as successful, so install paths go on as if the process had started.
    s.launch = [this](const std::vector<std::string>& argv) {
      launched.push_back(argv);
      return true;
    };
    s.openUrl = [this](const std::string& url) { opened.push_back(url); };
    s.exitClient = [this] { ++exits; };
    return std::make_unique<UpdateService>(std::move(s));
  }
  std::string Url(const std::string& path) const {
    return "http://" + rig.sim.address("download") + path;
  }
  // The MD5 and size are computed from the bytes passed here. These need not match the bytes Serve
  // puts on the site; the tampered-package test relies on that difference.
  void Announce(const std::string& version, const std::string& path, const std::string& bytes,
                int must) {
    ASSERT_TRUE(rig.sim.SetState(R"({"version": {"versionName": ")" + version +
                                 R"(", "downloadUrl": ")" + Url(path) + R"(", "md5": ")" +
                                 Md5Hex(Md5Digest(bytes)) + R"(", "versionFileSize": )" +
                                 std::to_string(bytes.size()) + R"(, "isMust": )" +
                                 std::to_string(must) + R"(, "versionContent": "修复问题"}})"));
  }
  // The package and the site's signed manifest beside it.
  void Serve(const std::string& path, const std::string& bytes, const std::string& version = "2",
             bool mandatory = false) {
    // Takes the part after the last slash: "/pkg/TarvoxAssist_2_amd64.deb" gives
    // "TarvoxAssist_2_amd64.deb", and the part after its last dot, "deb", is the kind passed to
    // Manifest. A path with no slash makes rfind return npos, which plus one wraps to 0 and so
    // keeps the whole path.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The package and its manifest are both built from the same bytes, so the signature always
    // covers exactly what is served at path.
    ASSERT_TRUE(rig.sim.SetState(
        R"({"downloads": {")" + path + R"(": {"b64": ")" + Base64Encode(bytes) + R"("}, ")" +
        path + R"(.manifest": {"b64": ")" +
        Base64Encode(key.Manifest(version, name.substr(name.rfind('.') + 1), name, bytes,
                                  mandatory)) +
        R"("}}})"));
  }
  // owner lives only for this call, so the callback has to arrive within the 10 s wait. If it
  // never arrives, the EXPECT fails and a default VersionDecision is returned instead.
  VersionDecision Check(UpdateService& updates) {
    std::optional<VersionDecision> got;
    QObject owner;
    EXPECT_TRUE(updates.StartCheck(&owner, [&got](const VersionDecision& d) { got = d; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
    return got.value_or(VersionDecision{});
  }

  test::SimRig rig;
  test::TempDir dir;
  test::TestSigningKey key;
  // One argv per launch call, in call order.
  std::vector<std::vector<std::string>> launched;
  std::vector<std::string> opened;
  // Counts calls to exitClient; a finished install ends the client exactly once.
  int exits = 0;
};

TEST(AboutBoxTest, TextLinksAndLook) {
  DeploySettings deploy;
  deploy.makerLine = "Tarvox 网络";
  deploy.operatorNumber = "400-123-4567";
  // With an empty second argument the deploy's operatorNumber is the number shown; a non-empty one
  // replaces it, as the next check shows.
  EXPECT_EQ(AboutText(deploy, ""),
            "Tarvox认证客户端软件，版本：1.1.4.6\nTarvox 网络\n"
            "项目通过建设学校WiFi网络，为此类场所人群提供安全流畅的网络接入服务。\n\n"
            "联系电话: 400-123-4567");
  EXPECT_NE(AboutText(deploy, "400-000-0009").find("联系电话: 400-000-0009"), std::string::npos);

  // Deploy settings are process-wide, so the defaults are put back at the end of the test.
  SetDeploySettings(deploy);
  CAboutDlg about(nullptr, "400-000-0009");
  EXPECT_EQ(about.windowTitle(), QStringLiteral("关于Tarvox认证客户端"));
  EXPECT_EQ(about.textField()->text().toStdString(), AboutText(deploy, "400-000-0009"));
  EXPECT_EQ(about.textField()->font().pixelSize(), 18);
  struct Link {
    CButtonLink* link;
    int id;
    const char* text;
    const char* tip;
  };
  // Each link's object name is its numeric id, and each shares the same colour and underline.
  for (const Link& l : {Link{about.checkLink(), 1011, "检查更新", "欢迎访问更新主页"},
                        Link{about.agreementLink(), 1043, "用户服务协议", "查看用户服务协议"},
                        Link{about.privacyLink(), 3331, "隐私保护政策", "查看隐私保护政策"}}) {
    EXPECT_EQ(l.link->objectName(), QString::number(l.id));
    EXPECT_EQ(l.link->text(), QString::fromUtf8(l.text));
    EXPECT_EQ(l.link->toolTip(), QString::fromUtf8(l.tip));
    EXPECT_EQ(l.link->currentColor(), QColor(85, 4, 0)) << l.text;
    EXPECT_TRUE(l.link->font().underline()) << l.text;
  }
  EXPECT_EQ(about.agreementLink()->url().toStdString(), deploy.agreementPage);
  EXPECT_EQ(about.privacyLink()->url().toStdString(), deploy.privacyPage);
  SetDeploySettings(DeploySettings{});
}

// The first check gets a normal reply, meaning already up to date, and shows an information box.
// The second check gets a reply that is not JSON, which shows a warning. checksFinished counts
// completed checks, so the waits are for 1 and then 2.
TEST(AboutBoxTest, CheckLinkAsksTheServiceAndShowsTheAnswer) {
  UpdateUiRig r;
  ASSERT_TRUE(r.rig.sim.ok());
  ASSERT_TRUE(r.rig.process->getAddress());
  auto updates = r.Service(false);
  CAboutDlg about(updates.get(), "");
  ASSERT_TRUE(test::ShowAndWait(&about));
  QueueMessageBoxAnswer(kIdOk);
  QTest::mouseClick(about.checkLink(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return about.checksFinished() == 1; }, 10000));
  const auto asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, QStringLiteral("您当前版本已经是最新版本!"));
  EXPECT_EQ(asked[0].style, kMbIconInformation);

  r.rig.sim.SetState(R"({"faults": {"mobile.queryLatest": {"mode": "non_json"}}})");
  QueueMessageBoxAnswer(kIdOk);
  QTest::mouseClick(about.checkLink(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return about.checksFinished() == 2; }, 10000));
  const auto failed = TakeAnsweredQuestions();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].text, QStringLiteral(">> 检查版本更新失败!"));
  EXPECT_EQ(failed[0].style, kMbIconWarning);
  // Waits for any check still running before the service and the rig are destroyed.
  updates->WaitForChecks();
}

// A user's check while another still runs is told so, not left without an
// answer.
TEST(AboutBoxTest, ACheckWhileAnotherRunsSaysSo) {
  UpdateUiRig r;
  ASSERT_TRUE(r.rig.sim.ok());
  ASSERT_TRUE(r.rig.process->getAddress());
  auto updates = r.Service(false);
  CAboutDlg about(updates.get(), "");
  ASSERT_TRUE(test::ShowAndWait(&about));
  // Drops whatever showing the dialog may have asked, so only the boxes from the clicks below are
  // counted.
  ClearMessageBoxAnswers();
  TakeAnsweredQuestions();
  {
    // An exchange of the engine is in flight: the first check waits for it.
    ScopedProcessLock request(LockId::Event);
    QTest::mouseClick(about.checkLink(), Qt::LeftButton);
    QueueMessageBoxAnswer(kIdOk);
    QTest::mouseClick(about.checkLink(), Qt::LeftButton);
    const auto asked = TakeAnsweredQuestions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("正在检查更新，请稍候..."));
  }
  QueueMessageBoxAnswer(kIdOk);
  ASSERT_TRUE(QTest::qWaitFor([&] { return about.checksFinished() == 1; }, 10000));
  updates->WaitForChecks();
  ClearMessageBoxAnswers();
  TakeAnsweredQuestions();
}

// The mandatory flag comes from the signed manifest, and the announcement's isMust agrees with it.
TEST(UpdatePromptTest, AMandatoryUpdateCannotBeDeclined) {
  UpdateUiRig r;
  ASSERT_TRUE(r.rig.sim.ok() && r.key.ok());
  ASSERT_TRUE(r.rig.process->getAddress());
  // The expected texts are Simplified Chinese; the test sets English again at its end.
  SetUiLanguage(UiLanguage::SimplifiedChinese);
  r.Serve("/pkg/T.deb", "package", "1.1.5", true);
  r.Announce("1.1.5", "/pkg/T.deb", "package", 1);
  auto updates = r.Service(true);
  const VersionDecision d = r.Check(*updates);
  ASSERT_EQ(d.verdict, VersionVerdict::Update);
  EXPECT_TRUE(d.update.mandatory);
  // Esc and the close button bring the box back; only OK goes on.
  QueueMessageBoxAnswer(kIdCancel);
  QueueMessageBoxAnswer(kIdNone);
  QueueMessageBoxAnswer(kIdOk);
  updates->PromptAndInstall(d, false, nullptr);
  const auto asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 3u);
  for (const auto& q : asked) {
    EXPECT_EQ(q.caption, QStringLiteral("自动升级"));
    EXPECT_EQ(q.text, QStringLiteral("新版本:1.1.5,更新内容：\n修复问题"));
    EXPECT_EQ(q.style, kMbOk | kMbIconInformation);
  }
  EXPECT_EQ(r.exits, 1) << "installed, and the client ends";
  SetUiLanguage(UiLanguage::English);
}

// Here the announcement says isMust but the signed manifest says it is not mandatory, and the
// verified manifest decides.
TEST(UpdatePromptTest, OnlyAVerifiedManifestMakesAnUpdateMandatory) {
  UpdateUiRig r;
  ASSERT_TRUE(r.rig.sim.ok() && r.key.ok());
  ASSERT_TRUE(r.rig.process->getAddress());
  SetUiLanguage(UiLanguage::SimplifiedChinese);
  // The reply says isMust; the site's manifest does not.
  r.Serve("/pkg/T.deb", "package", "1.1.5", false);
  r.Announce("1.1.5", "/pkg/T.deb", "package", 1);
  auto updates = r.Service(true);
  const VersionDecision d = r.Check(*updates);
  ASSERT_EQ(d.verdict, VersionVerdict::Update);
  EXPECT_FALSE(d.update.mandatory);
  // Declining a non-mandatory update leaves launched empty.
  QueueMessageBoxAnswer(kIdNo);
  updates->PromptAndInstall(d, false, nullptr);
  const auto declined = TakeAnsweredQuestions();
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined[0].text,
            QStringLiteral("新版本:1.1.5,更新内容：\n修复问题\n\n是否立即升级？"));
  EXPECT_EQ(declined[0].style, kMbYesNo | kMbIconQuestion);
  EXPECT_TRUE(r.launched.empty());

  // Without a site key nothing is verified: never mandatory, only announced.
  auto unsigned_ = r.Service(false);
  const VersionDecision announced = r.Check(*unsigned_);
  EXPECT_FALSE(announced.update.mandatory);
  QueueMessageBoxAnswer(kIdYes);
  unsigned_->PromptAndInstall(announced, false, nullptr);
  EXPECT_EQ(TakeAnsweredQuestions().size(), 1u);
  EXPECT_EQ(r.opened, std::vector<std::string>{unsigned_->services().deploy.homePage});
  SetUiLanguage(UiLanguage::English);
}

TEST(UpdatePromptTest, AutomaticChecksOfferAVersionOnceAndSayWhatIsInstalled) {
  UpdateUiRig r;
  ASSERT_TRUE(r.rig.sim.ok() && r.key.ok());
  ASSERT_TRUE(r.rig.process->getAddress());
  SetUiLanguage(UiLanguage::SimplifiedChinese);
  r.Serve("/pkg/T.deb", "package", "1.1.5");
  r.Announce("1.1.5", "/pkg/T.deb", "package", 0);
  auto updates = r.Service(true);
  const VersionDecision d = r.Check(*updates);
  // The last argument is false for an automatic check and true for the user's request. An
  // automatic check that was declined does not offer the same version again.
  QueueMessageBoxAnswer(kIdNo);
  updates->PromptAndInstall(d, false, nullptr, false);
  EXPECT_EQ(TakeAnsweredQuestions().size(), 1u);
  // The next automatic check stays quiet; the user's own request still asks.
  updates->PromptAndInstall(d, false, nullptr, false);
  EXPECT_TRUE(TakeAnsweredQuestions().empty());
  QueueMessageBoxAnswer(kIdYes);
  // This is the user's own request, and Yes installs: one exit.
  updates->PromptAndInstall(d, false, nullptr, true);
  EXPECT_EQ(TakeAnsweredQuestions().size(), 1u);
  EXPECT_EQ(r.exits, 1);
  // Installed this run: said, not a silent no-op.
  QueueMessageBoxAnswer(kIdOk);
  // Once a version is installed in this run, asking for it again gives the restart box rather than
  // a second install.
  updates->PromptAndInstall(d, false, nullptr, true);
  const auto said = TakeAnsweredQuestions();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].text, QStringLiteral("已安装，请重启客户端"));
  SetUiLanguage(UiLanguage::English);
}

// The package is 200000 bytes of 'u', so its verified copy can be checked byte for byte.
TEST(UpdateWindowTest, InstallsTheSignedPackageAndEndsTheClient) {
  UpdateUiRig r;
  ASSERT_TRUE(r.rig.sim.ok() && r.key.ok());
  ASSERT_TRUE(r.rig.process->getAddress());
  SetUiLanguage(UiLanguage::SimplifiedChinese);
  const std::string package(200000, 'u');
  r.Serve("/pkg/TarvoxAssist_2_amd64.deb", package);
  r.Announce("2", "/pkg/TarvoxAssist_2_amd64.deb", package, 0);
  auto updates = r.Service(true);
  const VersionDecision d = r.Check(*updates);
  ASSERT_EQ(d.verdict, VersionVerdict::Update);
  QueueMessageBoxAnswer(kIdYes);
  // The prompt opens the window, which installs, hands over and ends the client.
  updates->PromptAndInstall(d, false, nullptr);
  EXPECT_EQ(r.exits, 1);
  // Handed to the package installer once the client has ended.
  EXPECT_TRUE(r.launched.empty());
  // The install command is held until exit rather than launched. It has five parts: the four fixed
  // words of the command plus the path of the verified copy.
  const std::vector<std::string> start = updates->TakeStartAtExit();
  ASSERT_EQ(start.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(start.begin(), start.end() - 1),
            (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "--yes"}));
  // The verified private copy, not the name in Update/.
  EXPECT_TRUE(start.back().starts_with(r.dir.file("Update/.verified-"))) << start.back();
  EXPECT_EQ(test::ReadAll(start.back()), package);
  SetUiLanguage(UiLanguage::English);
}

TEST(UpdateWindowTest, ATamperedPackageShowsTheVerifyFailure) {
  UpdateUiRig r;
  ASSERT_TRUE(r.rig.sim.ok() && r.key.ok());
  ASSERT_TRUE(r.rig.process->getAddress());
  SetUiLanguage(UiLanguage::SimplifiedChinese);
  const std::string package(50000, 't');
  // The served bytes are all 'x', while the announced MD5 and size are of 'tttt...'. The manifest
  // is signed over the 'x' bytes, so only the MD5 comparison can fail.
  r.Serve("/pkg/T.deb", std::string(50000, 'x'));  // signed, but not what the MD5 names
  r.Announce("2", "/pkg/T.deb", package, 0);
  auto updates = r.Service(true);
  ASSERT_EQ(r.Check(*updates).verdict, VersionVerdict::Update);
  // The window is driven directly, with an exit callback that only counts.
  CAutoUpdateDlg window(updates->MakeInstallerSettings(), [&r] { ++r.exits; });
  EXPECT_EQ(window.windowTitle(), QStringLiteral("自动升级"));
  EXPECT_FALSE(window.windowIcon().isNull()) << "the client's icon";
  EXPECT_EQ(window.statusText(), QStringLiteral("升级准备就绪。"));
  ASSERT_TRUE(test::ShowAndWait(&window));
  // Up to 15 s for the download and check to end; the short wait after it comes before reading the
  // final status.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, 15000));
  QTest::qWait(50);
  EXPECT_EQ(window.statusText(), QStringLiteral("校验文件 T.deb 失败！"));
  EXPECT_EQ(r.exits, 0);
  EXPECT_TRUE(r.launched.empty());
  SetUiLanguage(UiLanguage::English);
}

TEST(UpdateWindowTest, WithoutUpdateConfigNothingStarts) {
  test::TempDir dir;
  ClearMessageBoxAnswers();
  TakeAnsweredQuestions();
  SetUiLanguage(UiLanguage::English);
  InstallerSettings s;
  // The file is never written into the empty temp dir, so Start fails at opening it.
  s.configPath = dir.file("UpdateConfig.ini");
  s.programDir = dir.path();
  CAutoUpdateDlg window(s, {});
  // The template's text progress fields are there, hidden; the window menu
  // holds "关于(&A)".
  for (const int id : {CAutoUpdateDlg::kFileProgress, CAutoUpdateDlg::kTotalProgress}) {
    QLabel* field = window.findChild<QLabel*>(QString::number(id));
    ASSERT_NE(field, nullptr) << id;
    EXPECT_TRUE(field->isHidden());
  }
  // Two actions; the second carries the about command id.
  ASSERT_EQ(window.systemMenu()->actions().size(), 2);
  EXPECT_EQ(window.systemMenu()->actions()[1]->data().toInt(), CAutoUpdateDlg::kSysAbout);
  QueueMessageBoxAnswer(kIdOk);
  window.Start();
  // running() is already false when Start returns, and exactly one box, in English, says why.
  EXPECT_FALSE(window.running());
  const auto asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, QStringLiteral("Fail to open update config file. Update is canceled."));
}

}  // namespace
}  // namespace tarvox

/*
 * Tests the ping window's pure rules and then the CWinPingDlg window. The rules map role names to
 * server hosts, merge remembered hosts with the five roles, rewrite an address for a range scan
 * and step the activity square. The fixture builds each window on a Profile.ini in a temporary
 * directory, with a roles callback returning m_roles and a beep callback that counts, then reads
 * saved hosts back from that file. Start hands the run to a worker, so tests poll running() and
 * count rows by kind; closing waits for the run before hiding and saving.
 */
#include "frontend/qt/ping/pingwindow.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <chrono>
#include <memory>

#include "core/inistore.h"
#include "core/profile.h"
#include "frontend/qt/kit/comboboxex.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit_test_util.h"
#include "net/ping.h"
#include "support/netns.h"
#include "support/ping_report.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// ---- Rules ------------------------------------------------------------------------

TEST(PingWindowRules, RolesStandForTheirServers) {
  // Fields in order: gateway, login, download, public web and mobile hosts, matching the checks in
  // the next test.
  const PingRoleAddresses roles{"10.1.0.1", "login.example", "download.example", "www.example",
                                "mobile.example"};
  struct Case {
    const char* host;
    const char* target;
  };
  // Only the five role names, matched exactly, become their addresses; the lower-case internet服务,
  // the old name 网关, a plain address and the empty string all pass through unchanged.
  for (const Case c : {Case{"接入网关", "10.1.0.1"}, Case{"认证服务", "login.example"},
                       Case{"下载服务", "download.example"}, Case{"Internet服务", "www.example"},
                       Case{"内容服务", "mobile.example"}, Case{"internet服务", "internet服务"},
                       Case{"网关", "网关"}, Case{"192.168.0.1", "192.168.0.1"}, Case{"", ""}}) {
    EXPECT_EQ(PingTargetOf(c.host, roles), c.target) << c.host;
  }
}

TEST(PingWindowRules, RolesPingTheHostOfEachServerForm) {
  struct Case {
    const char* name;
    std::string login, download, web, mobile;
    PingRoleAddresses roles;
  };
  const Case cases[] = {
      {"bare hosts",
       "login.example",
       "down.example",
       "www.example",
       "m.example",
       {"10.1.0.1", "login.example", "down.example", "www.example", "m.example"}},
      {"hosts with ports",
       "login.example:8443",
       "down.example:81",
       "www.example:8080",
       "m.example:9000",
       {"10.1.0.1", "login.example", "down.example", "www.example", "m.example"}},
      {"TLS servers",
       "https://login.example",
       "https://down.example",
       "https://www.example",
       "https://m.example",
       {"10.1.0.1", "login.example", "down.example", "www.example", "m.example"}},
      {"TLS servers with ports",
       "https://login.example:8443",
       "https://down.example:444",
       "https://www.example:4443",
       "https://m.example:9443",
       {"10.1.0.1", "login.example", "down.example", "www.example", "m.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostState hosts;
    hosts.netType = NetKind::Gateway;
    hosts.deploy.loginServer = c.login;
    hosts.deploy.downloadServer = c.download;
    hosts.deploy.publicWebHost = c.web;
    hosts.deploy.mobileApiServer = c.mobile;
    const PingRoleAddresses r = PingRolesOf(hosts, htonl(0x0A010001));
    EXPECT_EQ(r.gateway, c.roles.gateway);
    EXPECT_EQ(r.loginHost, c.roles.loginHost);
    EXPECT_EQ(r.downloadHost, c.roles.downloadHost);
    EXPECT_EQ(r.publicWebHost, c.roles.publicWebHost);
    EXPECT_EQ(r.mobileApiHost, c.roles.mobileApiHost);
  }
  // The login server the gateway named (m_cloud) counts as well.
  HostState named;
  named.netType = NetKind::Gateway;
  named.cloud = "cloud.example:8060";
  EXPECT_EQ(PingRolesOf(named, 0).loginHost, "cloud.example");
  EXPECT_EQ(PingRolesOf(named, 0).gateway, "0.0.0.0");
}

TEST(PingWindowRules, HostEntriesDropOldRolesAndAddMissingOnes) {
  struct Case {
    std::vector<std::string> remembered;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {{}, {"接入网关", "认证服务", "下载服务", "Internet服务", "内容服务"}},
      {{"192.168.0.1", "网关", "认证服务", "云平台"},
       {"192.168.0.1", "认证服务", "接入网关", "下载服务", "Internet服务", "内容服务"}},
      {{"内容服务", "Internet服务", "下载服务", "认证服务", "接入网关", "10.0.0.1"},
       {"内容服务", "Internet服务", "下载服务", "认证服务", "接入网关", "10.0.0.1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(PingHostEntries(c.remembered), c.entries);
}

TEST(PingWindowRules, RangeScanKeepsTheTypedNetwork) {
  struct Case {
    const char* typed;
    int octet;
    const char* text;
  };
  for (const Case c :
       {Case{"10.20.30.40", 41, "10.20.30.41"}, Case{"127.0.0.1", 1, "127.0.0.1"},
        Case{"172.16.5.254", 255, "172.16.5.255"}, Case{"gateway.example", 1, "gateway.example"},
        Case{"3com.example", 4, "3com.example"}}) {
    EXPECT_EQ(ScanHostText(c.typed, c.octet), c.text) << c.typed;
  }
}

TEST(PingWindowRules, ActivitySquareTurnsBackInsideTheEnds) {
  // A line from 100 to 200: the square moves 20 at a time between 105 and 195.
  PingAnimation a{105, 20};
  std::vector<int> seen;
  for (int i = 0; i < 12; ++i) {
    a = NextPingAnimation(a, 100, 200);
    seen.push_back(a.pos);
  }
  EXPECT_EQ(seen, (std::vector<int>{125, 145, 165, 185, 195, 175, 155, 135, 115, 105, 125, 145}));
}

// ---- The window ---------------------------------------------------------------------

bool IcmpAllowed() { return OpenIcmpSocket().kind != IcmpSocket::Kind::None; }

class PingWindowTest : public ::testing::Test {
 protected:
  // Queued answers are cleared at both ends, so a box answer left from one test cannot answer
  // another's.
  void SetUp() override { ClearMessageBoxAnswers(); }
  void TearDown() override { ClearMessageBoxAnswers(); }

  // Without profile text no Profile.ini is written, so the window starts from its defaults; EXPECT
  // is used instead of ASSERT because gtest's ASSERT needs a void function.
  std::unique_ptr<CWinPingDlg> Make(const std::string& profile = "") {
    if (!profile.empty()) test::WriteAll(m_dir.file("Profile.ini"), profile);
    PingWindowServices s;
    s.profileIni = m_dir.file("Profile.ini");
    // The callback reads m_roles each time it is called, so it sees whatever the fixture holds at
    // that moment.
    s.roles = [this] { return m_roles; };
    s.beep = [this] { ++m_beeps; };
    auto dlg = std::make_unique<CWinPingDlg>(std::move(s));
    EXPECT_TRUE(test::ShowAndWait(dlg.get()));
    return dlg;
  }

  static void TypeHost(CWinPingDlg& dlg, const QString& text) {
    dlg.hostBox()->lineEdit()->clear();
    QTest::keyClicks(dlg.hostBox(), text);
    // The box may complete what was typed; the test wants the text itself.
    dlg.hostBox()->setEditText(text);
  }
  static void Click(CWinPingDlg& dlg, int id) { QTest::mouseClick(dlg.button(id), Qt::LeftButton); }
  static bool WaitIdle(CWinPingDlg& dlg, int ms = 30000) {
    // Polls until the worker has finished; returns false if ms passes first.
    return QTest::qWaitFor([&] { return !dlg.running(); }, ms);
  }
  static int Rows(const CWinPingDlg& dlg, PingLine kind) {
    int n = 0;
    for (const PingLine k : dlg.rowKinds()) n += k == kind ? 1 : 0;
    return n;
  }
  static QString Row(const CWinPingDlg& dlg, int i) {
    return dlg.resultList()->topLevelItem(i)->text(0);
  }
  static QStringList Entries(const CWinPingDlg& dlg) {
    QStringList out;
    for (int i = 0; i < dlg.hostBox()->count(); ++i) out << dlg.hostBox()->itemText(i);
    return out;
  }
  std::vector<std::string> SavedHosts() const {
    // Reads back the MRU section the window wrote into Profile.ini, in saved order.
    return LoadMruHosts(IniFile(m_dir.file("Profile.ini")));
  }

  test::TempDir m_dir;
  PingRoleAddresses m_roles{"0.0.0.0", "127.0.0.3", "127.0.0.4", "127.0.0.1", "127.0.0.5"};
  int m_beeps = 0;
};

TEST_F(PingWindowTest, OpensWithRememberedHostsAndRoles) {
  auto dlg =
      Make("[MRU]\nEntries=4\nHost#0=192.168.0.1\nHost#1=网关\nHost#2=云平台\nHost#3=认证服务\n");
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Ping检测"));
  EXPECT_EQ(dlg->property("WinPing").toInt(), 1);
  EXPECT_EQ(Entries(*dlg), (QStringList{"192.168.0.1", "认证服务", "接入网关", "下载服务",
                                        "Internet服务", "内容服务"}));
  EXPECT_EQ(dlg->hostBox()->currentText(), QStringLiteral("192.168.0.1"));
  // Defaults are 32-byte packets and 10 attempts, with Start shown, Stop hidden and the stop value
  // 0.
  EXPECT_EQ(dlg->sizeBox()->value(), 32);
  EXPECT_EQ(dlg->countBox()->value(), 10);
  EXPECT_TRUE(dlg->button(CWinPingDlg::kStart)->isVisible());
  EXPECT_FALSE(dlg->button(CWinPingDlg::kStop)->isVisible());
  EXPECT_EQ(dlg->button(CWinPingDlg::kStart)->look(), ButtonLook::First);
  EXPECT_EQ(dlg->button(CWinPingDlg::kStop)->look(), ButtonLook::First);
  EXPECT_EQ(dlg->button(CWinPingDlg::kClose)->look(), ButtonLook::Second);
  EXPECT_EQ(dlg->resultList()->headerItem()->text(0), QStringLiteral("Status"));
  EXPECT_EQ(dlg->stopValue(), 0);

  // The arrows stay within 1..32767.
  dlg->countBox()->setValue(32767);
  dlg->countBox()->stepUp();
  EXPECT_EQ(dlg->countBox()->value(), 32767);
  dlg->sizeBox()->setValue(1);
  dlg->sizeBox()->stepDown();
  EXPECT_EQ(dlg->sizeBox()->value(), 1);
}

TEST_F(PingWindowTest, ValuesBeyondTheFieldsAreRefused) {
  auto dlg = Make();
  struct Case {
    const char* size;
    const char* count;
    const char* message;
  };
  // Each case types raw text and queues one OK; Start must raise exactly one OK-and-warning box
  // with the case's message and start nothing.
  for (const Case c :
       {Case{"40000", "10", "Ping包大小不能大于32767!"}, Case{"32", "0", "Ping次数必须大于0!"},
        Case{"32", "32768", "Ping次数不能大于32767!"}}) {
    SCOPED_TRACE(c.message);
    dlg->sizeBox()->clear();
    QTest::keyClicks(dlg->sizeBox(), QString::fromUtf8(c.size));
    dlg->countBox()->clear();
    QTest::keyClicks(dlg->countBox(), QString::fromUtf8(c.count));
    QueueMessageBoxAnswer(kIdOk);
    Click(*dlg, CWinPingDlg::kStart);
    const auto asked = TakeAnsweredQuestions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QString::fromUtf8(c.message));
    EXPECT_EQ(asked[0].style, kMbOk | kMbIconWarning);
    EXPECT_FALSE(dlg->running());
    EXPECT_EQ(dlg->resultList()->topLevelItemCount(), 0);
    EXPECT_TRUE(dlg->hostBox()->isEnabled());
  }
}

TEST_F(PingWindowTest, UnknownHostEndsTheRunAndIsNotRemembered) {
  // The gateway role before any address lookup: nothing to ping, nothing sent.
  auto dlg = Make();
  // Selects the gateway role, which m_roles sets to 0.0.0.0.
  dlg->hostBox()->setCurrentIndex(dlg->hostBox()->findText(QStringLiteral("接入网关")));
  Click(*dlg, CWinPingDlg::kStart);
  // running is already true right after the click, since the lookup happens on the worker; the
  // host box stays locked and Stop shown until the run ends.
  EXPECT_TRUE(dlg->running());
  EXPECT_FALSE(dlg->hostBox()->isEnabled());
  EXPECT_TRUE(dlg->button(CWinPingDlg::kStop)->isVisible());
  ASSERT_TRUE(WaitIdle(*dlg));
  ASSERT_EQ(dlg->rowKinds(), std::vector<PingLine>{PingLine::Error});
  EXPECT_EQ(Row(*dlg, 0), QStringLiteral("Host not found: 0.0.0.0"));
  EXPECT_TRUE(dlg->button(CWinPingDlg::kStart)->isVisible());
  EXPECT_FALSE(dlg->button(CWinPingDlg::kStop)->isVisible());
  EXPECT_TRUE(dlg->hostBox()->isEnabled());

  TypeHost(*dlg, QStringLiteral("0.0.0.0"));
  const int before = dlg->hostBox()->count();
  Click(*dlg, CWinPingDlg::kStart);
  ASSERT_TRUE(WaitIdle(*dlg));
  // A blank line parts the runs.
  EXPECT_EQ(dlg->rowKinds(),
            (std::vector<PingLine>{PingLine::Error, PingLine::Blank, PingLine::Error}));
  // A host that only failed is not added to the box.
  EXPECT_EQ(dlg->hostBox()->count(), before);
}

TEST_F(PingWindowTest, RunListsRepliesAndRemembersTheHost) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP sockets are not allowed to this test";
  auto dlg = Make();
  TypeHost(*dlg, QStringLiteral("127.0.0.1"));
  // Two attempts give one start row and two reply rows; replies are numbered from 1, so row 2 is
  // Reply[2], and with replies there are no beeps.
  dlg->countBox()->setValue(2);
  Click(*dlg, CWinPingDlg::kStart);
  EXPECT_TRUE(dlg->running());
  ASSERT_TRUE(WaitIdle(*dlg));
  ASSERT_EQ(dlg->rowKinds(),
            (std::vector<PingLine>{PingLine::Start, PingLine::Reply, PingLine::Reply}));
  EXPECT_EQ(Row(*dlg, 0), QStringLiteral("Ping 127.0.0.1 [127.0.0.1] with 32 bytes of data:"));
  EXPECT_TRUE(Row(*dlg, 2).startsWith(QStringLiteral("Reply[2] from: 127.0.0.1: bytes=32 time=")))
      << Row(*dlg, 2).toStdString();
  EXPECT_EQ(Entries(*dlg).count(QStringLiteral("127.0.0.1")), 1);
  EXPECT_EQ(m_beeps, 0);

  // A role is pinged at its server's address and stays a role in the box.
  dlg->hostBox()->setCurrentIndex(dlg->hostBox()->findText(QStringLiteral("Internet服务")));
  dlg->countBox()->setValue(1);
  const QStringList entries = Entries(*dlg);
  Click(*dlg, CWinPingDlg::kStart);
  ASSERT_TRUE(WaitIdle(*dlg));
  EXPECT_EQ(Row(*dlg, 4), QStringLiteral("Ping 127.0.0.1 [127.0.0.1] with 32 bytes of data:"));
  EXPECT_EQ(dlg->hostBox()->currentText(), QStringLiteral("Internet服务"));
  EXPECT_EQ(Entries(*dlg), entries);
}

TEST_F(PingWindowTest, StopEndsTheRunAfterTheCurrentAttempt) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP sockets are not allowed to this test";
  auto dlg = Make();
  TypeHost(*dlg, QStringLiteral("127.0.0.1"));
  Click(*dlg, CWinPingDlg::kStart);
  // Stop is pressed once a reply has shown, setting the stop value to 1; the attempt under way may
  // still finish, so at most two replies appear and the window stays open.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(*dlg, PingLine::Reply) >= 1; }, 10000));
  Click(*dlg, CWinPingDlg::kStop);
  EXPECT_EQ(dlg->stopValue(), 1);
  ASSERT_TRUE(WaitIdle(*dlg, 10000));
  EXPECT_LE(Rows(*dlg, PingLine::Reply), 2);
  EXPECT_TRUE(dlg->button(CWinPingDlg::kStart)->isVisible());
  EXPECT_TRUE(dlg->isVisible());
}

TEST_F(PingWindowTest, CloseWhileRunningWaitsForTheRunThenSaves) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP sockets are not allowed to this test";
  auto dlg = Make();
  TypeHost(*dlg, QStringLiteral("127.0.0.1"));
  Click(*dlg, CWinPingDlg::kStart);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(*dlg, PingLine::Reply) >= 1; }, 10000));

  // The close button, then the close box and Escape while the run ends: the
  // window stays until the run has ended.
  Click(*dlg, CWinPingDlg::kClose);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(dlg->closePending());
  EXPECT_EQ(dlg->stopValue(), 1);
  // Both close() and Escape are ignored while the run lasts; the pending close hides the window
  // once the worker ends.
  dlg->close();
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(dlg->running());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, 10000));
  EXPECT_FALSE(dlg->running());
  EXPECT_LE(Rows(*dlg, PingLine::Reply), 2);
  // No hosts were remembered, so the list starts with the role 接入网关 and ends with the newly pinged
  // host.
  const std::vector<std::string> saved = SavedHosts();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back(), "127.0.0.1");
  EXPECT_EQ(saved.front(), "接入网关");
}

TEST_F(PingWindowTest, CloseAfterARunSavesAtOnce) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP sockets are not allowed to this test";
  auto dlg = Make("[MRU]\nEntries=1\nHost#0=10.9.8.7\n");
  TypeHost(*dlg, QStringLiteral("127.0.0.1"));
  dlg->countBox()->setValue(1);
  Click(*dlg, CWinPingDlg::kStart);
  ASSERT_TRUE(WaitIdle(*dlg));
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(SavedHosts(), (std::vector<std::string>{"10.9.8.7", "接入网关", "认证服务", "下载服务",
                                                    "Internet服务", "内容服务", "127.0.0.1"}));
}

TEST_F(PingWindowTest, ClosingWithoutARunSavesTheBox) {
  auto dlg = Make();
  // Even without a run, closing writes the box's five roles.
  Click(*dlg, CWinPingDlg::kClose);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(SavedHosts(), (std::vector<std::string>{"接入网关", "认证服务", "下载服务",
                                                    "Internet服务", "内容服务"}));
}

TEST_F(PingWindowTest, GoingAwayDuringARunDoesNotWaitForIt) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP sockets are not allowed to this test";
  auto dlg = Make();
  TypeHost(*dlg, QStringLiteral("127.0.0.1"));
  Click(*dlg, CWinPingDlg::kStart);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(*dlg, PingLine::Reply) >= 1; }, 10000));
  // The owner destroys the window mid-run (the program ends): the worker
  // stops and is joined, and its queued lines die with the window.
  const auto start = std::chrono::steady_clock::now();
  dlg.reset();
  QTest::qWait(50);  // deliver anything still queued
  // The check only bounds how long destroying the window takes, including the 50 ms of event
  // delivery, while it still had attempts left.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(PingWindowTest, ContinueRunsTheTypedHostOnce) {
  if (!IcmpAllowed()) GTEST_SKIP() << "ICMP sockets are not allowed to this test";
  auto dlg = Make();
  // An empty host text makes Continue warn with 请输入起始IP! and start nothing.
  dlg->hostBox()->setEditText(QString());
  QueueMessageBoxAnswer(kIdOk);
  Click(*dlg, CWinPingDlg::kContinue);
  const auto asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, QStringLiteral("请输入起始IP!"));
  EXPECT_FALSE(dlg->running());

  TypeHost(*dlg, QStringLiteral("127.0.0.1"));
  dlg->countBox()->setValue(1);
  // Continue starts a scan run: scanning is set and Continue disabled until the worker ends, then
  // both are restored; with count 1 the run gives one start row and one reply.
  Click(*dlg, CWinPingDlg::kContinue);
  EXPECT_TRUE(dlg->scanning());
  EXPECT_FALSE(dlg->button(CWinPingDlg::kContinue)->isEnabled());
  ASSERT_TRUE(WaitIdle(*dlg));
  EXPECT_FALSE(dlg->scanning());
  EXPECT_TRUE(dlg->button(CWinPingDlg::kContinue)->isEnabled());
  EXPECT_EQ(dlg->rowKinds(), (std::vector<PingLine>{PingLine::Start, PingLine::Reply}));

  // Stopping a scan keeps the typed network in the host box.
  Click(*dlg, CWinPingDlg::kContinue);
  EXPECT_TRUE(dlg->scanning());
  Click(*dlg, CWinPingDlg::kStop);
  EXPECT_FALSE(dlg->scanning());
  EXPECT_EQ(dlg->hostBox()->currentText(), QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(dlg->button(CWinPingDlg::kContinue)->isEnabled());
  ASSERT_TRUE(WaitIdle(*dlg));
  EXPECT_EQ(Rows(*dlg, PingLine::Start), 2);
}

TEST_F(PingWindowTest, SilentHostTimesOutWithABeepEachTime) {
  // Runs inside a network namespace where kSilentAddress never answers, so each of the three
  // attempts times out.
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{.silentPeer = true});
  auto dlg = Make();
  TypeHost(*dlg, QString::fromLatin1(test::kSilentAddress));
  dlg->countBox()->setValue(3);
  const auto start = std::chrono::steady_clock::now();
  Click(*dlg, CWinPingDlg::kStart);
  ASSERT_TRUE(WaitIdle(*dlg));
  EXPECT_EQ(dlg->rowKinds(), (std::vector<PingLine>{PingLine::Start, PingLine::Timeout,
                                                    PingLine::Timeout, PingLine::Timeout}));
  EXPECT_EQ(Row(*dlg, 3), QStringLiteral("Request Timed Out"));
  // One beep per timeout, and the run lasts at least three wait periods.
  EXPECT_EQ(m_beeps, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * kPingWaitMs));
  // It ended normally, so the host is remembered.
  EXPECT_GE(dlg->hostBox()->findText(QString::fromLatin1(test::kSilentAddress)), 0);
}

}  // namespace
}  // namespace tarvox

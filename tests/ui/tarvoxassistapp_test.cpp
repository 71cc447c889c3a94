// The application's start: options, the single instance, and the end of a
// start that finds no adapter.
#include "ui/tarvoxassistapp.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QProcess>
#include <cstdlib>
#include <filesystem>

#include "support/simnet.h"
#include "support/tempdir.h"
#include "ui/kit/rmessagebox.h"
#include "ui/singleinstance.h"
#include "ui/window_test_util.h"

namespace tarvox {
namespace {

using test::Text;

// Only --config-dir is accepted, and it must have a value. A trailing flag without one, or any
// other option, makes the parse fail.
TEST(AppOptions, ConfigDirOnly) {
  auto o = ParseAppOptions({"tarvoxassist", "--config-dir", "/tmp/x"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->configDir, "/tmp/x");
  EXPECT_TRUE(ParseAppOptions({"tarvoxassist"}));
  EXPECT_FALSE(ParseAppOptions({"tarvoxassist", "--config-dir"}));
  EXPECT_FALSE(ParseAppOptions({"tarvoxassist", "--user", "bob"}));
}

// Counts how often the registered crash handler is installed during one start; the test expects
// exactly one.
int g_crashInstalls = 0;
void CountingInstaller() { ++g_crashInstalls; }

// The platform lists no adapters. Each message box takes the next queued answer, so both answers
// are queued before the start; otherwise the boxes would wait for input. The temporary directory
// also serves as XDG_RUNTIME_DIR.
TEST(AppStart, NoAdapterShowsTheHintAndEndsWithZero) {
  test::TempDir dir;
  test::WriteAll(dir.file("platform.json"), R"({"adapters": []})");
  test::WriteAll(dir.file("Config.ini"), "[Parameters]\nDebugLevel=7\n");
  ::setenv("TARVOX_SIM_PLATFORM", dir.file("platform.json").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  RegisterCrashHandler(&CountingInstaller);
  ClearMessageBoxAnswers();
  QueueMessageBoxAnswer(kIdOk);  // string 140
  QueueMessageBoxAnswer(kIdOk);  // the help file is not there either

  CTarvoxAssistApp app(AppOptions{dir.path()});
  EXPECT_EQ(app.InitInstance(), 0);
  // Unregistered here so that later tests do not add to the count.
  RegisterCrashHandler(nullptr);
  ::unsetenv("TARVOX_SIM_PLATFORM");

  EXPECT_EQ(g_crashInstalls, 1);
  const auto asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, Text(140));
  EXPECT_EQ(asked[0].style, kMbIconWarning);
  EXPECT_EQ(asked[1].text, Text(108));
  // The log is closed first so that everything written reaches the file before the directory is
  // read.
  CloseLogFile();
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().extension() == ".log") log += test::ReadAll(e.path().string());
  }
  EXPECT_NE(log.find("MyInitDialog Can't Find Adpater."), std::string::npos) << log;
  EXPECT_NE(log.find("MainDialog OnDestroy.."), std::string::npos);
  SetLogDirectory("");
}

TEST(AppStart, ASecondStartTogglesTheFirstAndEnds) {
  test::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  test::WindowRig rig;
  // With an empty argument the instance socket lies under XDG_RUNTIME_DIR, which the next line
  // checks.
  rig.services.instanceSocket = InstanceSocketPath("");
  EXPECT_TRUE(rig.services.instanceSocket.startsWith(QString::fromStdString(runtime.path())));
  auto first = rig.Started();
  ASSERT_TRUE(first);
  first->show();

  test::TempDir secondConfig;
  auto startSecond = [&] {
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The second process points at a platform file that does not exist.
    env.insert(QStringLiteral("TARVOX_SIM_PLATFORM"), QStringLiteral("/nonexistent"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TARVOX_BINARY_DIR "/source/app/tarvoxassist"),
                 {QStringLiteral("--config-dir"), QString::fromStdString(secondConfig.path())});
    // The first instance answers on this thread's event loop meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    // A crash gives -1, which can never equal the expected 0.
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
  };
  // Each second start sends the toggle command and exits 0. The first window flips from shown to
  // hidden, then back to shown.
  EXPECT_EQ(startSecond(), 0);
  EXPECT_FALSE(first->isVisible());  // hidden to the tray
  EXPECT_EQ(startSecond(), 0);
  EXPECT_TRUE(first->isVisible());
  // The second start created nothing of its own.
  EXPECT_FALSE(std::filesystem::exists(secondConfig.file("Config.ini")));
}

TEST(AppStart, AStaleMarkerIsTakenOver) {
  test::TempDir runtime;
  const QString path = QString::fromStdString(runtime.file(kInstanceMarker));
  test::WriteAll(path.toStdString(), "");  // left behind by a crashed run
  // A plain file left at the marker path does not answer, so sending fails. Listen must then take
  // the path over.
  EXPECT_FALSE(SendToRunningInstance(path, kCommandShowHide, 500));
  InstanceMarker marker;
  ASSERT_TRUE(marker.Listen(path));
  int received = 0;
  QObject::connect(&marker, &InstanceMarker::commandReceived, [&](int c) { received = c; });
  // Anything but the show/hide command is ignored.
  QLocalSocket other;
  other.connectToServer(path);
  ASSERT_TRUE(other.waitForConnected(2000));
  // 65278 is not the show/hide command, so commandReceived must not fire.
  other.write("65278\n");
  other.flush();
  // Gives the event loop time to read the line before the check.
  QTest::qWait(100);
  EXPECT_EQ(received, 0);
}

TEST(AppStart, TheProgramLogsInAndEndsInOrderOnSigterm) {
  test::SimNetwork sim(test::SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  // Gives the simulator a terminal, keyed by this MAC, whose address is the one the adapter in
  // platform.json carries.
  sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") + sim.terminalIp() +
               "\"}}}");
  test::TempDir dir;
  test::WriteAll(dir.file("deploy.ini"), sim.DeployIni());
  test::WriteAll(dir.file("Config.ini"), "[Parameters]\nDebugLevel=7\nLatestUsername=alice\n");
  test::WriteAll(dir.file("platform.json"),
                 test::OneAdapterJson(sim.terminalIp(), sim.host("gateway")));

  QProcess client;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.path()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TARVOX_SIM_PLATFORM"),
             QString::fromStdString(dir.file("platform.json")));
  // The password comes only from the environment; the log must never contain it.
  env.insert(QStringLiteral("TARVOX_PASSWORD"), QStringLiteral("s3cret"));
  client.setProcessEnvironment(env);
  client.start(QStringLiteral(TARVOX_BINARY_DIR "/source/app/tarvoxassist"),
               {QStringLiteral("--config-dir"), QString::fromStdString(dir.path())});
  ASSERT_TRUE(client.waitForStarted());
  auto log = [&] {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().extension() == ".log") all += test::ReadAll(e.path().string());
    }
    return all;
  };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return log().find("TarvoxAssistDlg::OnMessageCertFinishSucceed") != std::string::npos;
      },
      60000))
      << log();
  // The run must end normally with code 0, and OnDestroy must be logged. This shows the SIGTERM
  // went through the orderly shutdown rather than killing the process.
  client.terminate();  // SIGTERM
  EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client.exitCode(), 0);
  const std::string text = log();
  EXPECT_NE(text.find("MainDialog OnDestroy.."), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  const IniFile profile(dir.file("Profile.ini"));
  // The first AUTHLOG entry in Profile.ini records the successful login.
  EXPECT_NE(profile.GetString("AUTHLOG", "LOG#0", "", 1024).find("0 认证成功"), std::string::npos);
  // An empty string means the simulator noticed nothing wrong in the client's traffic.
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

}  // namespace
}  // namespace tarvox

// The application's start: options, the single instance, and the end of a
// start that finds no adapter.
#include "frontend/qt/mainwindow/tarvoxassistapp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/mainwindow/singleinstance.h"
#include "frontend/qt/window_test_util.h"
#include "support/simnet.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::Text;

// A parse that converts to true holds the options, and false marks a rejected command line. Here
// no flags at all succeed, while a flag without its value or an unknown flag fails.
TEST(AppOptions, ConfigDirOnly) {
  auto o = ParseAppOptions({"tarvoxassist", "--config-dir", "/tmp/x"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->configDir, "/tmp/x");
  EXPECT_TRUE(ParseAppOptions({"tarvoxassist"}));
  EXPECT_FALSE(ParseAppOptions({"tarvoxassist", "--config-dir"}));
  EXPECT_FALSE(ParseAppOptions({"tarvoxassist", "--user", "bob"}));
}

// Counts the calls to the installer registered below, so the start can be checked to have invoked
// it exactly once.
int g_crashInstalls = 0;
void CountingInstaller() { ++g_crashInstalls; }

TEST(AppStart, NoAdapterShowsTheHintAndEndsWithZero) {
  test::TempDir dir;
  // An empty adapter list sends the start down the no-adapter path, which this case checks ends
  // with 0.
  test::WriteAll(dir.file("platform.json"), R"({"adapters": []})");
  test::WriteAll(dir.file("Config.ini"), "[Parameters]\nDebugLevel=7\n");
  ::setenv("TARVOX_SIM_PLATFORM", dir.file("platform.json").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  // Registered just before the app is built and cleared right after InitInstance, so only this
  // start can raise the counter.
  RegisterCrashHandler(&CountingInstaller);
  // Queued answers are used in order by the two boxes the start raises: the warning with string
  // 140 first, then the box about the missing help file, string 108.
  ClearMessageBoxAnswers();
  QueueMessageBoxAnswer(kIdOk);  // string 140
  QueueMessageBoxAnswer(kIdOk);  // the help file is not there either

  CTarvoxAssistApp app(AppOptions{dir.path(), std::nullopt});
  EXPECT_EQ(app.InitInstance(), 0);
  RegisterCrashHandler(nullptr);
  ::unsetenv("TARVOX_SIM_PLATFORM");

  EXPECT_EQ(g_crashInstalls, 1);
  // The boxes come back in the order they were asked, and the size check guards the indexing
  // below.
  const auto asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, Text(140));
  EXPECT_EQ(asked[0].style, kMbIconWarning);
  EXPECT_EQ(asked[1].text, Text(108));
  // The log is closed before it is read. The loop then joins every .log file in the config
  // directory, whatever its name, so the search does not depend on the file's naming.
  CloseLogFile();
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (e.path().extension() == ".log") log += test::ReadAll(e.path().string());
  }
  // The search text must match the logged line character for character, spelling included.
  EXPECT_NE(log.find("MyInitDialog Can't Find Adpater."), std::string::npos) << log;
  EXPECT_NE(log.find("MainDialog OnDestroy.."), std::string::npos);
  SetLogDirectory("");
}

TEST(AppStart, ASecondStartTogglesTheFirstAndEnds) {
  test::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  test::WindowRig rig;
  // The path is built from the XDG_RUNTIME_DIR set just above, as the next line checks, so a
  // second process given the same variable reaches the same socket.
  rig.services.instanceSocket = InstanceSocketPath("");
  EXPECT_TRUE(rig.services.instanceSocket.startsWith(QString::fromStdString(runtime.path())));
  auto first = rig.Started();
  ASSERT_TRUE(first);
  first->show();

  test::TempDir secondConfig;
  // Each call runs the real program with its own empty config dir and the shared runtime dir. It
  // waits up to 60 s while this thread's event loop lets the first instance react.
  auto startSecond = [&] {
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TARVOX_SIM_PLATFORM"), QStringLiteral("/nonexistent"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TARVOX_BINARY_DIR "/source/frontend/qt/app/tarvoxassist"),
                 {QStringLiteral("--config-dir"), QString::fromStdString(secondConfig.path())});
    // The first instance answers on this thread's event loop meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    // -1 marks a crash or kill, which can never equal the expected 0.
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
  };
  // Two starts in a row must hide and then show the first window, so each start sends exactly one
  // toggle.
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
  // An empty regular file stands where a socket would be.
  test::WriteAll(path.toStdString(), "");  // left behind by a crashed run
  // Nothing listens behind that file, so the send fails instead of reaching an instance.
  EXPECT_FALSE(SendToRunningInstance(path, kCommandShowHide, 500));
  InstanceMarker marker;
  // Listening must succeed although a file already occupies the path.
  ASSERT_TRUE(marker.Listen(path));
  int received = 0;
  QObject::connect(&marker, &InstanceMarker::commandReceived, [&](int c) { received = c; });
  // Anything but the show/hide command is ignored.
  QLocalSocket other;
  other.connectToServer(path);
  ASSERT_TRUE(other.waitForConnected(2000));
  // The newline-terminated line is shaped like a command but is not the show/hide value. After the
  // 100 ms wait the handler has still not fired, so received stays 0.
  other.write("65278\n");
  other.flush();
  QTest::qWait(100);
  EXPECT_EQ(received, 0);
}

TEST(AppStart, TheProgramLogsInAndEndsInOrderOnSigterm) {
  test::SimNetwork sim(test::SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  // The simulator state lists one terminal whose address is the simulator's terminal IP, matching
  // the adapter written below.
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
  // The password reaches the child only through its environment. The checks below confirm it is
  // neither logged nor stored in a credentials file.
  env.insert(QStringLiteral("TARVOX_PASSWORD"), QStringLiteral("s3cret"));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  client.setProcessEnvironment(env);
  client.start(QStringLiteral(TARVOX_BINARY_DIR "/source/frontend/qt/app/tarvoxassist"),
               {QStringLiteral("--config-dir"), QString::fromStdString(dir.path())});
  ASSERT_TRUE(client.waitForStarted());
  auto log = [&] {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().extension() == ".log") all += test::ReadAll(e.path().string());
    }
    return all;
  };
  // Waits up to 60 s for the log line of a finished certificate step. If it never appears, the
  // whole log is printed.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return log().find("TarvoxAssistDlg::OnMessageCertFinishSucceed") != std::string::npos;
      },
      60000))
      << log();
  // No core file of the process that holds the password.
  std::string coreLimit;
  {
    // Reads the kernel's limits for the live child while it still holds the password.
    std::ifstream limits("/proc/" + std::to_string(client.processId()) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
      // rfind at position 0 is a prefix test, so only the core file size line is parsed.
      if (line.rfind("Max core file size", 0) != 0) continue;
      // The label "Max core file size" is 18 characters long, so the rest starts with the soft and
      // hard values: "  0  0  bytes" yields soft "0" and hard "0".
      std::istringstream fields(line.substr(18));
      std::string soft, hard;
      fields >> soft >> hard;
      coreLimit = soft + " " + hard;
    }
  }
  EXPECT_EQ(coreLimit, "0 0");
  // SIGTERM must lead to a normal exit with code 0, not a death by signal.
  client.terminate();  // SIGTERM
  EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client.exitCode(), 0);
  const std::string text = log();
  EXPECT_NE(text.find("MainDialog OnDestroy.."), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // A password from the environment is used, never remembered.
  EXPECT_FALSE(std::filesystem::exists(dir.file("credentials")));
  const IniFile profile(dir.file("Profile.ini"));
  // The newest AUTHLOG entry in the profile must record the successful authentication.
  EXPECT_NE(profile.GetString("AUTHLOG", "LOG#0", "", 1024).find("0 认证成功"), std::string::npos);
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

// Environment for the started programs: the system environment plus the given runtime dir, an
// offscreen Qt platform and the given platform file, with the session bus address removed.
QProcessEnvironment ClientEnvironment(const std::string& runtime, const std::string& platform) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TARVOX_SIM_PLATFORM"), QString::fromStdString(platform));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  return env;
}

// Two desktop starts at the same moment: one runs, the other shows it and
// ends.
TEST(AppStart, TwoSimultaneousStartsGiveOneWindow) {
  test::SimNetwork sim(test::SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  test::TempDir dir;
  test::WriteAll(dir.file("deploy.ini"), sim.DeployIni());
  test::WriteAll(dir.file("Config.ini"), "[Parameters]\nDebugLevel=7\nLatestUsername=alice\n");
  test::WriteAll(dir.file("platform.json"),
                 test::OneAdapterJson(sim.terminalIp(), sim.host("gateway")));
  // Both programs are launched back to back before waiting on either, so they race for the single
  // instance.
  QProcess clients[2];
  for (QProcess& client : clients) {
    client.setProcessEnvironment(ClientEnvironment(dir.path(), dir.file("platform.json")));
    client.start(QStringLiteral(TARVOX_BINARY_DIR "/source/frontend/qt/app/tarvoxassist"),
                 {QStringLiteral("--config-dir"), QString::fromStdString(dir.path())});
  }
  for (QProcess& client : clients) ASSERT_TRUE(client.waitForStarted());
  // Adds two bools, giving how many of the two programs have ended, from 0 to 2.
  auto ended = [&] {
    return (clients[0].state() == QProcess::NotRunning) +
           (clients[1].state() == QProcess::NotRunning);
  };
  // Up to 90 s is allowed for the one that yields.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended() >= 1; }, 90000));
  // The one that gave way had nothing to wait for; the other stays.
  QTest::qWait(500);
  // After the extra 500 ms, exactly one may have ended. Two would mean both gave way and no window
  // remains.
  EXPECT_EQ(ended(), 1);
  for (QProcess& client : clients) {
    if (client.state() == QProcess::NotRunning) {
      EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(client.exitCode(), 0);
    } else {
      // The program still running is stopped with SIGTERM and must finish within 30 s.
      client.terminate();
      EXPECT_TRUE(client.waitForFinished(30000));
    }
  }
}

// A running instance that is busy and answers late is still the instance:
// a later start never takes its socket over.
TEST(AppStart, ASlowFirstInstanceIsNotTakenOver) {
  test::TempDir runtime;
  const QString path = QString::fromStdString(runtime.file(kInstanceMarker));
  // Holding the lock file beside the socket path makes this process the running instance as far as
  // a new start can tell.
  auto lock = ExclusiveFileLock::TryAcquire(path.toStdString() + ".lock");
  ASSERT_TRUE(lock);
  QLocalServer busy;  // accepts, never answers
  busy.setSocketOptions(QLocalServer::UserAccessOption);
  ASSERT_TRUE(busy.listen(path));
  // The inode is recorded so that it can be compared after the second start. An equal inode shows
  // the socket file was not deleted and recreated.
  struct stat before {};
  ASSERT_EQ(::stat(path.toUtf8().constData(), &before), 0);

  test::TempDir config;
  QProcess second;
  second.setProcessEnvironment(ClientEnvironment(runtime.path(), "/nonexistent"));
  second.start(QStringLiteral(TARVOX_BINARY_DIR "/source/frontend/qt/app/tarvoxassist"),
               {QStringLiteral("--config-dir"), QString::fromStdString(config.path())});
  ASSERT_TRUE(second.waitForStarted());
  // The second start must end by itself, within 90 s, even though the busy server never replies.
  EXPECT_TRUE(second.waitForFinished(90000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.toUtf8().constData(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(busy.isListening());
  // No Config.ini in its config dir shows the second start ended before creating any configuration
  // of its own.
  EXPECT_FALSE(std::filesystem::exists(config.file("Config.ini")));
}

}  // namespace
}  // namespace tarvox

// The version check, the download and the installer against the simulated
// version service and download server on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base64.h"
#include "core/locks.h"
#include "core/md5.h"
#include "engine/update/packagesignature.h"
#include "engine/update/updateinstaller.h"
#include "engine/update/versioncheck.h"
#include "net/download.h"
#include "platform/linux/spawn.h"
#include "support/ed25519.h"
#include "support/simrig.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SimNetwork;
using test::TempDir;

SimNetwork::Options UpdateSite() {
  SimNetwork::Options o;
  o.update = true;
  return o;
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The version service's answer for one case.
std::string VersionState(const std::string& name, const std::string& url,
                         const std::string& localUrl = "", const std::string& md5 = "",
                         uint32_t size = 0, int must = 0, const std::string& content = "") {
  return R"({"version": {"versionName": )" + Json(name) + R"(, "downloadUrl": )" + Json(url) +
         R"(, "localDownloadUrl": )" + Json(localUrl) + R"(, "md5": )" +
         Json(md5.empty() ? std::string(32, 'a') : md5) + R"(, "versionFileSize": )" +
         std::to_string(size) + R"(, "isMust": )" + std::to_string(must) +
         R"(, "versionContent": )" + Json(content) + "}}";
}

struct UpdateRig : test::SimRig {
  UpdateRig() : test::SimRig(UpdateSite()) {}
  std::string Url(const std::string& path) const {
    return "http://" + sim.address("download") + path;
  }
  // A file on the download server, with its signature beside it.
  void Serve(const std::string& path, const std::string& bytes, const std::string& extra = "") {
    const std::string entry = R"({"b64": ")" + Base64Encode(bytes) + "\"" + extra + "}";
    ASSERT_TRUE(sim.SetState(R"({"downloads": {")" + path + "\": " + entry + "}}"));
  }
  void ServeSigned(const std::string& path, const std::string& bytes,
                   const test::TestSigningKey& key, const std::string& extra = "") {
    Serve(path, bytes, extra);
    Serve(path + ".sig", key.Sign(bytes));
  }
  // The terminal's addresses are known, as after the first look at the adapter.
  void KnowAddress() { ASSERT_TRUE(process->getAddress()); }
  TempDir dir;
};

TEST(VersionCompareTest, AgainstTheClientVersion) {
  const struct {
    const char* name;
    VersionOrder order;
  } cases[] = {
      {"1.1.4.6", VersionOrder::Same},   {"1.1.4.10", VersionOrder::Newer},
      {"1.1.5", VersionOrder::Newer},    {"2", VersionOrder::Newer},
      {"1.1", VersionOrder::Older},      {"1.1.4.6.9", VersionOrder::Same},
      {"1.1.4.5", VersionOrder::Older},  {"", VersionOrder::Older},
      {"1.01.4.7", VersionOrder::Newer}, {"99999999999999999999", VersionOrder::Newer},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareWithClientVersion(c.name), c.order) << c.name;
}

TEST(UpdateSimTest, VersionVerdictsAgainstTheService) {
  UpdateRig rig;
  ASSERT_TRUE(rig.sim.ok());
  rig.KnowAddress();
  const std::string ini = rig.dir.file("UpdateConfig.ini");
  const struct {
    const char* version;
    VersionVerdict verdict;
  } cases[] = {
      {"1.1.4.6", VersionVerdict::Newest}, {"1.1.4.10", VersionVerdict::Update},
      {"1.1.5", VersionVerdict::Update},   {"2", VersionVerdict::Update},
      {"1.1", VersionVerdict::Newest},
  };
  for (const auto& c : cases) {
    std::remove(ini.c_str());
    ASSERT_TRUE(rig.sim.SetState(VersionState(c.version, rig.Url("/pkg/TarvoxAssist.deb"))));
    const VersionDecision d = CheckVersion(*rig.process, ini);
    EXPECT_EQ(d.verdict, c.verdict) << c.version;
    EXPECT_EQ(Exists(ini), c.verdict == VersionVerdict::Update) << c.version;
  }
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  const auto queries = rig.sim.Requests("mobile.queryLatest");
  ASSERT_EQ(queries.size(), std::size(cases));
  EXPECT_EQ(
      SimNetwork::Member(queries[0].get(), "body"),
      R"({"token":"","mac":"02:54:56:00:00:01","gatewayId":"","data":"{\"sn\":\"\",\"osType\":3}"})");
}

TEST(UpdateSimTest, RefusesAPackageKindThisBuildCannotInstall) {
  UpdateRig rig;
  ASSERT_TRUE(rig.sim.ok());
  rig.KnowAddress();
  const std::string ini = rig.dir.file("UpdateConfig.ini");
  for (const char* name : {"/pkg/TarvoxAssist.zip", "/pkg/TarvoxAssist.exe", "/pkg/TarvoxAssist",
                           "/pkg/TarvoxAssist.appimage"}) {
    ASSERT_TRUE(rig.sim.SetState(VersionState("1.1.5", rig.Url(name))));
    EXPECT_EQ(CheckVersion(*rig.process, ini).verdict, VersionVerdict::Fail) << name;
    EXPECT_FALSE(Exists(ini)) << name;
  }
}

TEST(UpdateSimTest, UnusableRepliesFailAndTransportErrorsStaySilent) {
  UpdateRig rig;
  ASSERT_TRUE(rig.sim.ok());
  rig.KnowAddress();
  const std::string ini = rig.dir.file("UpdateConfig.ini");
  const std::string url = rig.Url("/pkg/TarvoxAssist.deb");
  struct Case {
    std::string state;
    VersionVerdict verdict;
  };
  const Case cases[] = {
      {R"({"version": {"omit": ["md5"]}})", VersionVerdict::Fail},
      {R"({"version": {"result_code": 5}})", VersionVerdict::Fail},
      // A value that would break the file's lines is refused, not written.
      {VersionState("1.1.5", url, "", "not-an-md5"), VersionVerdict::Fail},
      {VersionState("1.1.5\nHash=x", url), VersionVerdict::Fail},
      {VersionState("1.1.5", "file:///etc/TarvoxAssist.deb"), VersionVerdict::Fail},
      {R"({"faults": {"mobile.queryLatest": {"mode": "status", "status": 500}}})",
       VersionVerdict::Nothing},
      {R"({"faults": {"mobile.queryLatest": {"mode": "reset"}}})", VersionVerdict::Nothing},
      {R"({"faults": {"mobile.queryLatest": {"mode": "non_json"}}})", VersionVerdict::Fail},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(rig.sim.Control("POST", "/reset", "{}") != nullptr);
    ASSERT_TRUE(rig.sim.SetState(c.state)) << c.state;
    EXPECT_EQ(CheckVersion(*rig.process, ini).verdict, c.verdict) << c.state;
    EXPECT_FALSE(Exists(ini)) << c.state;
  }
}

TEST(UpdateSimTest, NoCheckWithoutATerminalMac) {
  UpdateRig rig;
  ASSERT_TRUE(rig.sim.ok());
  ASSERT_TRUE(rig.sim.SetState(VersionState("2", rig.Url("/pkg/TarvoxAssist.deb"))));
  EXPECT_EQ(CheckVersion(*rig.process, rig.dir.file("UpdateConfig.ini")).verdict,
            VersionVerdict::Nothing);
  EXPECT_TRUE(rig.sim.Requests("mobile.queryLatest").empty());
}

// A check waiting for the request lock when the client shuts down sends
// nothing: the shut-down does not wait for a request of its own.
TEST(UpdateSimTest, ACheckWaitingWhenTheEngineStopsSendsNothing) {
  UpdateRig rig;
  ASSERT_TRUE(rig.sim.ok());
  rig.KnowAddress();
  ASSERT_TRUE(rig.sim.SetState(VersionState("9.0", rig.Url("/pkg/TarvoxAssist.deb"))));
  std::optional<VersionDecision> decision;
  std::thread check;
  {
    // Another exchange of the engine is in flight.
    ScopedProcessLock request(LockId::Event);
    check = std::thread(
        [&] { decision = CheckVersion(*rig.process, rig.dir.file("UpdateConfig.ini")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rig.process->stopThreads();
  }
  check.join();
  ASSERT_TRUE(decision.has_value());
  EXPECT_EQ(decision->verdict, VersionVerdict::Nothing);
  EXPECT_TRUE(rig.sim.Requests("mobile.queryLatest").empty());
  EXPECT_FALSE(Exists(rig.dir.file("UpdateConfig.ini")));
}

TEST(UpdateSimTest, UrlChoiceByStateAndTheExactFile) {
  UpdateRig rig;
  ASSERT_TRUE(rig.sim.ok());
  rig.KnowAddress();
  const std::string ini = rig.dir.file("UpdateConfig.ini");
  const std::string pub = rig.Url("/public/TarvoxAssist-1.1.5.deb");
  // The local URL's name decides the kind; the public URL is written until online.
  const std::string local = "http://10.1.0.5/local/TarvoxAssist-1.1.5.AppImage";
  const std::string md5 = "0123456789ABCDEF0123456789abcdef";
  ASSERT_TRUE(rig.sim.SetState(
      VersionState("1.1.5", pub, local, md5, 4242, 1, "修复若干问题\r\n第二行\nend")));
  ASSERT_EQ(CheckVersion(*rig.process, ini).verdict, VersionVerdict::Update);
  EXPECT_EQ(test::ReadAll(ini),
            "[UPDATE]\n"
            "AppName=TarvoxAssist\n"
            "AppMustUpdate=1\n"
            "Version=1.1.5\n"
            "UpdateContent=修复若干问题  第二行 end\n"
            "RunAfterDownload=TarvoxAssist-1.1.5.deb\n"
            "[COMMON]\n"
            "FileCount=1\n"
            "File1=TarvoxAssist-1.1.5.deb\n"
            "[CommonFile1]\n"
            "Name=TarvoxAssist-1.1.5.deb\n"
            "Size=4242\n"
            "URL=" +
                pub +
                "\n"
                "CompressMethod=None\n"
                "Hash=" +
                md5 + "\n");
  EXPECT_FALSE(Exists(ini + ".tmp"));

  rig.process->setState(EngineState::Online);
  ASSERT_EQ(CheckVersion(*rig.process, ini).verdict, VersionVerdict::Update);
  const std::string text = test::ReadAll(ini);
  EXPECT_NE(text.find("URL=" + local + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=TarvoxAssist-1.1.5.AppImage\n"), std::string::npos) << text;
}

// ---- the installer ----

struct Recorded {
  std::mutex m;
  std::vector<UpdateReport> reports;
  std::vector<std::chrono::steady_clock::time_point> progressTimes;
  std::vector<std::vector<std::string>> launched;
  std::vector<uint32_t> Codes() {
    std::scoped_lock lock(m);
    std::vector<uint32_t> codes;
    for (const auto& r : reports) codes.push_back(r.code);
    return codes;
  }
};

struct InstallerRig : UpdateRig {
  test::TestSigningKey key;
  Recorded rec;
  std::string appImage;

  InstallerSettings Settings(bool launchForReal = false) {
    InstallerSettings s;
    s.configPath = dir.file("UpdateConfig.ini");
    s.programDir = dir.path();
    s.executableName = "tarvoxassist";
    s.publicKey = key.PublicKeyBase64();
    s.kinds = PackageKinds("AppImage,deb");
    s.packageInstaller = SplitProgramWords("pkexec apt-get install --yes");
    s.appImagePath = appImage;
    s.folders.instDir = dir.path();
    s.reportEvery = 250ms;
    s.pauseAfterReport = 0ms;
    s.throttleWindow = 0ms;
    s.launch = [this, launchForReal](const std::vector<std::string>& argv) {
      {
        std::scoped_lock lock(rec.m);
        rec.launched.push_back(argv);
      }
      if (!launchForReal) return true;
      std::string why;
      return SpawnDetached(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
                           "update test", &why);
    };
    return s;
  }
  CUpdateThread::Reporter Reporter() {
    return [this](const UpdateReport& r) {
      std::scoped_lock lock(rec.m);
      rec.reports.push_back(r);
      if (r.code == MSG_UPDATE_FILE_PROGRESS)
        rec.progressTimes.push_back(std::chrono::steady_clock::now());
    };
  }
  // The version service announces `bytes` at `path`; the check writes the file.
  void Announce(const std::string& version, const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(sim.SetState(VersionState(version, Url(path), "", Md5Hex(Md5Digest(bytes)),
                                          static_cast<uint32_t>(bytes.size()))));
    KnowAddress();
    ASSERT_EQ(CheckVersion(*process, dir.file("UpdateConfig.ini")).verdict, VersionVerdict::Update);
  }
};

class InstallerSimTest : public ::testing::Test {
 protected:
  void SetUp() override { UpdateGuard::ResetForTests(); }
};

std::string StubScript(const std::string& marker) {
  return "#!/bin/sh\necho \"$0 $*\" > '" + marker + "'\n";
}

TEST_F(InstallerSimTest, BackgroundInstallOfASignedDebHandsItToTheInstaller) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok() && rig.key.ok());
  // A harmless pkexec first on PATH stands in for the real one.
  const std::string bin = rig.dir.file("bin");
  ::mkdir(bin.c_str(), 0755);
  const std::string marker = rig.dir.file("installer-ran");
  WriteFile(bin + "/pkexec", StubScript(marker), 0755);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

  const std::string package(300000, 'd');
  rig.ServeSigned("/pkg/TarvoxAssist_1.1.5_amd64.deb", package, rig.key);
  rig.Announce("1.1.5", "/pkg/TarvoxAssist_1.1.5_amd64.deb", package);
  CUpdateThread background(rig.Settings(true), nullptr);
  background.Start();
  ASSERT_TRUE(background.WaitFor(20s));
  ::setenv("PATH", oldPath.c_str(), 1);

  const std::string installed = rig.dir.file("Update/TarvoxAssist_1.1.5_amd64.deb");
  EXPECT_EQ(test::ReadAll(installed), package);
  for (int i = 0; i < 100 && !Exists(marker); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(test::ReadAll(marker), bin + "/pkexec apt-get install --yes " + installed + "\n");
  EXPECT_TRUE(rig.rec.reports.empty()) << "a background install reports nothing";
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  const auto gets = rig.sim.Requests("download.file");
  ASSERT_GE(gets.size(), 2u);
  EXPECT_TRUE(cJSON_GetArraySize(cJSON_GetObjectItem(gets[0].get(), "warnings")) == 0)
      << "the download asks past every cache";

  // The same version is not installed twice in one run.
  CUpdateThread again(rig.Settings(), rig.Reporter());
  EXPECT_FALSE(again.Run());
  EXPECT_EQ(rig.rec.launched.size(), 1u);
}

TEST_F(InstallerSimTest, AnAppImageReplacesTheRunningOneAndStarts) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok() && rig.key.ok());
  rig.appImage = rig.dir.file("TarvoxAssist.AppImage");
  WriteFile(rig.appImage, "old program", 0755);
  ::mkdir(rig.dir.file("Backup").c_str(), 0755);
  const std::string marker = rig.dir.file("new-program-ran");
  const std::string package = StubScript(marker);
  rig.ServeSigned("/pkg/TarvoxAssist-2.AppImage", package, rig.key);
  rig.Announce("2", "/pkg/TarvoxAssist-2.AppImage", package);

  CUpdateThread installer(rig.Settings(true), rig.Reporter());
  ASSERT_TRUE(installer.Run());
  EXPECT_EQ(test::ReadAll(rig.appImage), package);
  EXPECT_EQ(test::ReadAll(rig.dir.file("Backup/TarvoxAssist.AppImage")), "old program");
  struct stat st {};
  ASSERT_EQ(::stat(rig.appImage.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  for (int i = 0; i < 100 && !Exists(marker); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(Exists(marker)) << "the new program was started";
  const auto codes = rig.rec.Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), MSG_UPDATE_TOTAL);
  EXPECT_EQ(rig.rec.reports.back().code, MSG_UPDATE_END);
  EXPECT_EQ(rig.rec.reports.back().first, 1u);
  EXPECT_NE(std::find(codes.begin(), codes.end(), MSG_UPDATE_DOWNLOADING), codes.end());
}

TEST_F(InstallerSimTest, ABackgroundAppImageUpdateWaitsForTheNextStart) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok() && rig.key.ok());
  rig.appImage = rig.dir.file("TarvoxAssist.AppImage");
  WriteFile(rig.appImage, "old program", 0755);
  const std::string package = "#!/bin/sh\nexit 0\n";
  rig.ServeSigned("/pkg/TarvoxAssist-2.AppImage", package, rig.key);
  rig.Announce("2", "/pkg/TarvoxAssist-2.AppImage", package);
  InstallerSettings s = rig.Settings();
  s.startReplacedAppImage = false;
  CUpdateThread background(s, nullptr);
  EXPECT_TRUE(background.Run());
  EXPECT_EQ(test::ReadAll(rig.appImage), package);
  EXPECT_TRUE(rig.rec.launched.empty());
}

TEST_F(InstallerSimTest, TamperedPackagesAreNeverInstalledNorStarted) {
  const std::string good(50000, 'g');
  const struct {
    const char* what;
    bool wrongBytes;      // the server sends other bytes than the MD5 names
    bool otherKeySigned;  // the signature comes from a key the client does not trust
    bool noKey;           // the deployment has no key at all
    bool noSignature;
    uint32_t failure;  // what the window is told
  } cases[] = {
      {"md5", true, false, false, false, MSG_UPDATE_VERIFY_FAIL},
      {"signature", false, true, false, false, MSG_UPDATE_VERIFY_FAIL},
      {"no key", false, false, true, false, MSG_UPDATE_VERIFY_FAIL},
      {"no signature", false, false, false, true, MSG_UPDATE_DOWNLOAD_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallerRig rig;
    ASSERT_TRUE(rig.sim.ok());
    rig.appImage = rig.dir.file("TarvoxAssist.AppImage");
    WriteFile(rig.appImage, "old program", 0755);
    test::TestSigningKey other;
    const std::string served = c.wrongBytes ? std::string(50000, 'x') : good;
    rig.Serve("/pkg/T.AppImage", served);
    if (!c.noSignature)
      rig.Serve("/pkg/T.AppImage.sig", (c.otherKeySigned ? other : rig.key).Sign(served));
    rig.Announce("2", "/pkg/T.AppImage", good);
    InstallerSettings s = rig.Settings();
    if (c.noKey) s.publicKey.clear();
    CUpdateThread installer(s, rig.Reporter());
    EXPECT_FALSE(installer.Run());
    EXPECT_TRUE(rig.rec.launched.empty());
    EXPECT_EQ(test::ReadAll(rig.appImage), "old program");
    const auto codes = rig.rec.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), c.failure), codes.end())
        << ::testing::PrintToString(codes);
    EXPECT_EQ(rig.rec.reports.back().first, 0u);
  }
}

TEST_F(InstallerSimTest, FailedTransfersAreFailedDownloads) {
  const std::string package(100000, 'p');
  const struct {
    const char* what;
    std::string extra;  // how the server sends it
    bool serve;
  } cases[] = {
      {"missing file (404)", "", false},
      {"short transfer", R"(, "cut": 30000)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallerRig rig;
    ASSERT_TRUE(rig.sim.ok());
    if (c.serve) rig.ServeSigned("/pkg/T.deb", package, rig.key, c.extra);
    rig.Announce("2", "/pkg/T.deb", package);
    CUpdateThread installer(rig.Settings(), rig.Reporter());
    EXPECT_FALSE(installer.Run());
    const auto codes = rig.rec.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), MSG_UPDATE_DOWNLOAD_FAIL), codes.end());
    EXPECT_FALSE(Exists(rig.dir.file("Update/T.deb")));
    EXPECT_FALSE(Exists(rig.dir.file("Update/T.deb.part")));
    EXPECT_TRUE(rig.rec.launched.empty());
  }
}

TEST_F(InstallerSimTest, CancelLeavesNoPartialFileAndThrottledProgress) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok());
  const std::string package(400000, 'c');
  // About four seconds at the server's pace.
  rig.ServeSigned("/pkg/T.deb", package, rig.key, R"(, "rate": 100000)");
  rig.Announce("2", "/pkg/T.deb", package);
  CUpdateThread installer(rig.Settings(), rig.Reporter());
  installer.Start();
  // Let a few progress reports come, then cancel as the window would.
  for (int i = 0; i < 200; ++i) {
    {
      std::scoped_lock lock(rig.rec.m);
      if (rig.rec.progressTimes.size() >= 4) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  installer.Stop();
  ASSERT_TRUE(installer.WaitFor(10s)) << "the cancel ends the download";
  std::scoped_lock lock(rig.rec.m);
  ASSERT_GE(rig.rec.progressTimes.size(), 4u);
  for (size_t i = 1; i < rig.rec.progressTimes.size(); ++i)
    EXPECT_GE(rig.rec.progressTimes[i] - rig.rec.progressTimes[i - 1], 240ms) << i;
  for (const auto& r : rig.rec.reports) {
    if (r.code != MSG_UPDATE_FILE_PROGRESS) continue;
    EXPECT_EQ(r.first, package.size());
    EXPECT_LT(r.second, package.size());
  }
  EXPECT_EQ(rig.rec.reports.back().code, MSG_UPDATE_END);
  EXPECT_EQ(rig.rec.reports.back().first, 0u);
  EXPECT_FALSE(Exists(rig.dir.file("Update/T.deb")));
  EXPECT_FALSE(Exists(rig.dir.file("Update/T.deb.part")));
  EXPECT_TRUE(rig.rec.launched.empty());
}

TEST_F(InstallerSimTest, AFileAlreadyCompleteIsNotDownloadedAgain) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok());
  const std::string package(20000, 'a');
  rig.ServeSigned("/pkg/T.deb", package, rig.key);
  rig.Announce("2", "/pkg/T.deb", package);
  ::mkdir(rig.dir.file("Update").c_str(), 0755);
  WriteFile(rig.dir.file("Update/T.deb"), package);
  WriteFile(rig.dir.file("Update/T.deb.sig"), rig.key.Sign(package));
  CUpdateThread installer(rig.Settings(), rig.Reporter());
  EXPECT_TRUE(installer.Run());
  EXPECT_TRUE(rig.sim.Requests("download.file").empty());
  ASSERT_EQ(rig.rec.launched.size(), 1u);
  EXPECT_EQ(rig.rec.launched[0].back(), rig.dir.file("Update/T.deb"));
}

TEST_F(InstallerSimTest, DestinationsStayInsideTheirFolder) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok());
  const std::string exe(1000, 'e');
  rig.ServeSigned("/pkg/tarvoxassist", exe, rig.key);
  ::mkdir(rig.dir.file("Backup").c_str(), 0755);
  WriteFile(rig.dir.file("tarvoxassist"), "running program", 0755);
  const std::string md5 = Md5Hex(Md5Digest(exe));
  auto config = [&](const std::string& name, const std::string& dest) {
    WriteFile(rig.dir.file("UpdateConfig.ini"),
              "[UPDATE]\nVersion=2\n[COMMON]\nFileCount=1\n[CommonFile1]\nName=" + name +
                  "\nSize=1000\nURL=" + rig.Url("/pkg/tarvoxassist") + "\nHash=" + md5 +
                  "\nDestPath=" + dest + "\n");
  };
  // The running program is kept and the new one waits beside it.
  config("tarvoxassist", " <INSTDIR> ");
  {
    CUpdateThread installer(rig.Settings(), rig.Reporter());
    EXPECT_TRUE(installer.Run());
  }
  EXPECT_EQ(test::ReadAll(rig.dir.file("tarvoxassist")), "running program");
  EXPECT_EQ(test::ReadAll(rig.dir.file("tarvoxassist.new")), exe);
  EXPECT_EQ(test::ReadAll(rig.dir.file("Backup/tarvoxassist")), "running program");

  // A name that climbs out of its folder never reaches the disk.
  UpdateGuard::ResetForTests();
  config("../escaped", "<INSTDIR>");
  {
    CUpdateThread installer(rig.Settings(), rig.Reporter());
    EXPECT_FALSE(installer.Run());
  }
  EXPECT_FALSE(Exists(rig.dir.path() + "../escaped"));
}

TEST(PackageSignatureTest, OnlyTheTrustedKeyOverTheSameBytesVerifies) {
  test::TestSigningKey key;
  test::TestSigningKey other;
  ASSERT_TRUE(key.ok() && other.ok());
  const std::string data = "package bytes";
  const std::string sig = key.Sign(data);
  EXPECT_TRUE(VerifyEd25519(data, sig, key.PublicKeyBase64()));
  EXPECT_TRUE(VerifyEd25519(data, Base64Encode(sig) + "\n", key.PublicKeyBase64()));
  EXPECT_FALSE(VerifyEd25519(data + " ", sig, key.PublicKeyBase64()));
  EXPECT_FALSE(VerifyEd25519(data, sig, other.PublicKeyBase64()));
  EXPECT_FALSE(VerifyEd25519(data, sig.substr(1), key.PublicKeyBase64()));
  EXPECT_FALSE(VerifyEd25519(data, sig, ""));
  EXPECT_FALSE(VerifyEd25519(data, sig, "bm90IGEga2V5"));
}

}  // namespace
}  // namespace tarvox

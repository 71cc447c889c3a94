// The version check, the download and the installer against the simulated
// version service and download server on loopback.
#include <gtest/gtest.h>
#include <dirent.h>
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
#include "support/updatekey.h"
#include "support/logcapture.h"
#include "support/simrig.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SimNetwork;
using test::TempDir;

// These options turn on the update part of the simulated network, so it answers version queries
// and serves downloads.
SimNetwork::Options UpdateSite() {
  SimNetwork::Options o;
  o.update = true;
  return o;
}

// Truncates the file and writes the bytes, then sets the mode. The stream is a temporary, so it is
// flushed and closed before chmod runs.
void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

// Returns true whenever stat succeeds, for files and folders alike.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Quotes a string for JSON. Quote and backslash get a backslash, and CR and LF become the escapes
// \r and \n; other control bytes pass through unchanged. For example, a"b becomes "a\"b" with its
// outer quotes.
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
  // An empty md5 is replaced by 32 'a' characters, so the reply carries a well-formed hash unless
  // a case passes its own. Every field of the reply is written, even the empty ones.
  return R"({"version": {"versionName": )" + Json(name) + R"(, "downloadUrl": )" + Json(url) +
         R"(, "localDownloadUrl": )" + Json(localUrl) + R"(, "md5": )" +
         Json(md5.empty() ? std::string(32, 'a') : md5) + R"(, "versionFileSize": )" +
         std::to_string(size) + R"(, "isMust": )" + std::to_string(must) +
         R"(, "versionContent": )" + Json(content) + "}}";
}

// A simulated network with the update site, plus a temporary folder that the tests use for the ini
// files, Update/ and Backup/.
struct UpdateRig : test::SimRig {
  UpdateRig() : test::SimRig(UpdateSite()) {}
  std::string Url(const std::string& path) const {
    // Builds a URL on the simulated download host for the given path.
    return "http://" + sim.address("download") + path;
  }
  // A file on the download server.
  void Serve(const std::string& path, const std::string& bytes, const std::string& extra = "") {
    // The file's bytes go to the simulator as base64 inside the state JSON. extra is spliced into
    // the same entry object to add fields such as cut or rate.
    const std::string entry = R"({"b64": ")" + Base64Encode(bytes) + "\"" + extra + "}";
    ASSERT_TRUE(sim.SetState(R"({"downloads": {")" + path + "\": " + entry + "}}"));
  }
  // A package with the site's signed manifest beside it.
  void ServeSigned(const std::string& path, const std::string& bytes,
                   const test::TestSigningKey& key, const std::string& version = "2",
                   const std::string& extra = "") {
    Serve(path, bytes, extra);
    // The file name is the text after the last slash, and the kind is the text after its last dot.
    // For /pkg/T.deb, that gives the name T.deb and the kind deb.
    const std::string name = path.substr(path.rfind('/') + 1);
    Serve(path + ".manifest", key.Manifest(version, name.substr(name.rfind('.') + 1), name, bytes));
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
    // The ini is removed before each case, so a file left by the previous case cannot satisfy the
    // check that a file exists only for Update.
    std::remove(ini.c_str());
    ASSERT_TRUE(rig.sim.SetState(VersionState(c.version, rig.Url("/pkg/TarvoxAssist.deb"))));
    const VersionDecision d = CheckVersion(*rig.process, ini);
    EXPECT_EQ(d.verdict, c.verdict) << c.version;
    EXPECT_EQ(Exists(ini), c.verdict == VersionVerdict::Update) << c.version;
  }
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  const auto queries = rig.sim.Requests("mobile.queryLatest");
  // There is one query per case. The first query's body carries the MAC known from KnowAddress,
  // with an empty token and an empty gatewayId.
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
  // Kinds this build cannot install are each answered with Fail and no file: zip, exe, a name
  // without a dot, and appimage in lower case, which shows that the kind is matched with its case.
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
  // A missing md5 or a result code gives Fail. A malformed md5, a version holding a newline and a
  // file: URL are refused before any line is written. Status 500 or a reset connection gives
  // Nothing, while a body that is not JSON gives Fail.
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
    // Resets the simulator so that the faults and state of the previous case do not carry over.
    ASSERT_TRUE(rig.sim.Control("POST", "/reset", "{}"));
    ASSERT_TRUE(rig.sim.SetState(c.state)) << c.state;
    EXPECT_EQ(CheckVersion(*rig.process, ini).verdict, c.verdict) << c.state;
    EXPECT_FALSE(Exists(ini)) << c.state;
  }
}

TEST(UpdateSimTest, NoCheckWithoutATerminalMac) {
  UpdateRig rig;
  ASSERT_TRUE(rig.sim.ok());
  // KnowAddress is never called here, so the process has no MAC. The check is expected to return
  // Nothing without sending a query.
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
    // Gives the thread time to reach the lock before the stop is issued.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rig.process->stopThreads();
  }
  // The thread is joined only after the lock's scope has ended, so the waiting check can get past
  // the lock and return its verdict.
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
  // Mixed-case hex; the ini expected below keeps it exactly as given.
  const std::string md5 = "0123456789ABCDEF0123456789abcdef";
  ASSERT_TRUE(rig.sim.SetState(
      VersionState("1.1.5", pub, local, md5, 4242, 1, "修复若干问题\r\n第二行\nend")));
  ASSERT_EQ(CheckVersion(*rig.process, ini).verdict, VersionVerdict::Update);
  // While not online, the public URL and its file name are written, and RunAfterDownload names the
  // same file.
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
  // No .tmp file is left beside the ini after the write.
  EXPECT_FALSE(Exists(ini + ".tmp"));

  // Once online, the local URL is chosen. Its file name replaces the public one, and so does the
  // AppImage kind taken from that name.
  rig.process->setState(EngineState::Online);
  ASSERT_EQ(CheckVersion(*rig.process, ini).verdict, VersionVerdict::Update);
  const std::string text = test::ReadAll(ini);
  EXPECT_NE(text.find("URL=" + local + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=TarvoxAssist-1.1.5.AppImage\n"), std::string::npos) << text;
}

// ---- the installer ----

struct Recorded {
  // Guards all three lists, because reports and launches arrive on the installer's thread while
  // the test reads them.
  std::mutex m;
  std::vector<UpdateReport> reports;
  std::vector<std::chrono::steady_clock::time_point> progressTimes;
  std::vector<std::vector<std::string>> launched;
  // Copies the report codes under the lock, so a caller can inspect them while the installer may
  // still report.
  std::vector<uint32_t> Codes() {
    std::scoped_lock lock(m);
    std::vector<uint32_t> codes;
    for (const auto& r : reports) codes.push_back(r.code);
    return codes;
  }
};

// A command given by absolute program paths; a later test shows that a program named without its
// path is never started.
const std::vector<std::string> kInstaller = {"/usr/bin/pkexec", "/usr/bin/apt-get", "install",
                                             "--yes"};

struct InstallerRig : UpdateRig {
  test::TestSigningKey key;
  Recorded rec;
  std::string appImage;

  // With launchForReal false, a launch only records argv and reports success. With true, it also
  // spawns argv[0] detached, passing the remaining words as arguments.
  InstallerSettings Settings(bool launchForReal = false) {
    InstallerSettings s;
    s.configPath = dir.file("UpdateConfig.ini");
    s.programDir = dir.path();
    s.executableName = "tarvoxassist";
    s.publicKey = key.PublicKeyBase64();
    s.kinds = PackageKinds("AppImage,deb");
    s.packageInstaller = kInstaller;
    s.appImagePath = appImage;
    s.historyPath = dir.file("UpdateHistory.ini");
    s.folders.instDir = dir.path();
    // Progress is reported at most every 250 ms, which the cancel test checks as gaps of at least
    // 240 ms. The other waits are zero so the tests run quickly.
    s.reportEvery = 250ms;
    s.pauseAfterReport = 0ms;
    s.throttleWindow = 0ms;
    // Every launch is recorded under the lock before anything is spawned, so a test can see what
    // would have run even when nothing is started for real.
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
      // Only progress reports are timed, for the throttling check.
      if (r.code == MSG_UPDATE_FILE_PROGRESS)
        rec.progressTimes.push_back(std::chrono::steady_clock::now());
    };
  }
  // The version service announces `bytes` at `path`; the check writes the file.
  void Announce(const std::string& version, const std::string& path, const std::string& bytes,
                int64_t size = -1) {
    // The reply's md5 is computed over the given bytes. A size of -1 means the byte count; any
    // other value is announced as given, so size checks can be tested.
    ASSERT_TRUE(sim.SetState(
        VersionState(version, Url(path), "", Md5Hex(Md5Digest(bytes)),
                     static_cast<uint32_t>(size < 0 ? static_cast<int64_t>(bytes.size()) : size))));
    // The version check needs a MAC, so the address is read before CheckVersion writes
    // UpdateConfig.ini. The test stops if the verdict is not Update.
    KnowAddress();
    ASSERT_EQ(CheckVersion(*process, dir.file("UpdateConfig.ini")).verdict, VersionVerdict::Update);
  }
  // What Update/ holds (nothing once a failed update cleaned up).
  std::vector<std::string> UpdateFolder() const {
    std::vector<std::string> names;
    // A missing Update folder gives the same empty list as an empty folder.
    if (DIR* d = ::opendir(dir.file("Update").c_str())) {
      while (const dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.push_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }
  std::vector<std::string> Launched() {
    std::vector<std::string> all;
    std::scoped_lock lock(rec.m);
    // Flattens every recorded argv into one list, so an empty result means nothing was launched.
    for (const auto& argv : rec.launched) all.insert(all.end(), argv.begin(), argv.end());
    return all;
  }
};

class InstallerSimTest : public ::testing::Test {
 protected:
  // Clears UpdateGuard's record of versions installed in this run, which would otherwise carry
  // over from one test to the next.
  void SetUp() override { UpdateGuard::ResetForTests(); }
};

std::string StubScript(const std::string& marker) {
  // A shell script that writes its own path and arguments into marker, so a test can tell which
  // program ran and with what arguments.
  return "#!/bin/sh\necho \"$0 $*\" > '" + marker + "'\n";
}

// Hostile replies and manifests, as whoever answers on the same network could
// send them: none of them may replace or start anything, ask for privileges,
// or leave a file behind, and the log must say why.
TEST_F(InstallerSimTest, HostileManifestsAndRepliesInstallNothing) {
  // A script text and a deb-like header with padding; neither is run, they are only served.
  const std::string good = "#!/bin/sh\nexit 0\n" + std::string(20000, 'g');
  const std::string deb = "!<arch>\ndebian-binary   " + std::string(30000, 'd');
  struct Case {
    const char* what;
    const char* logSays;
    // Sets up the site: what the download server holds and what the version
    // service announces.
    std::function<void(InstallerRig&)> site;
    std::function<void(InstallerRig&, InstallerSettings&)> tweak = {};
  };
  const Case cases[] = {
      {"an older validly signed package offered as newer", "signed version 1.1.4.5",
       [&](InstallerRig& r) {
         r.ServeSigned("/pkg/T.AppImage", good, r.key, "1.1.4.5");
         r.Announce("2", "/pkg/T.AppImage", good);
       }},
      {"a signed package older than one installed before", "installed before",
       [&](InstallerRig& r) {
         // The history says 1.2 was installed, so a signed 1.1.9 is refused even though it is
         // newer than the client.
         test::WriteAll(r.dir.file("UpdateHistory.ini"), "[Update]\nHighestInstalled=1.2\n");
         r.ServeSigned("/pkg/T.AppImage", good, r.key, "1.1.9");
         r.Announce("1.1.9", "/pkg/T.AppImage", good);
       }},
      {"a .deb named .AppImage", "names \"T_2.deb\"",
       [&](InstallerRig& r) {
         r.Serve("/pkg/T.AppImage", deb);
         // The manifest gives kind deb and name T_2.deb for a file served and announced as
         // T.AppImage.
         r.Serve("/pkg/T.AppImage.manifest", r.key.Manifest("2", "deb", "T_2.deb", deb));
         r.Announce("2", "/pkg/T.AppImage", deb);
       }},
      {"size 0", "size is missing or 0",
       [&](InstallerRig& r) {
         r.ServeSigned("/pkg/T.deb", deb, r.key);
         // The reply announces size 0 for a package that does exist.
         r.Announce("2", "/pkg/T.deb", deb, 0);
       }},
      {"a size over the cap", "over the limit of 10000 bytes",
       [&](InstallerRig& r) {
         r.ServeSigned("/pkg/T.deb", deb, r.key);
         r.Announce("2", "/pkg/T.deb", deb);
       },
       [](InstallerRig&, InstallerSettings& s) { s.maxBytes = 10000; }},
      {"the current package replayed under a new version", "signed version 1.1.4.6",
       [&](InstallerRig& r) {
         // The signed version equals the client's own, while the reply announces it as 1.1.5.
         r.ServeSigned("/pkg/T.deb", deb, r.key, "1.1.4.6");
         r.Announce("1.1.5", "/pkg/T.deb", deb);
       }},
      {"a manifest whose signature is wrong", "signature does not verify",
       [&](InstallerRig& r) {
         // The manifest is signed with a second key that is not the one in the settings.
         test::TestSigningKey other;
         r.ServeSigned("/pkg/T.deb", deb, other);
         r.Announce("2", "/pkg/T.deb", deb);
       }},
      {"a file whose hash differs", "SHA-256 is not the signed one",
       [&](InstallerRig& r) {
         std::string evil = deb;
         // One byte of the served file is changed, and the reply's MD5 matches the changed bytes.
         // The manifest still describes the original bytes, so only the signed SHA-256 differs.
         evil[100] = 'X';
         r.Serve("/pkg/T.deb", evil);
         r.Serve("/pkg/T.deb.manifest", r.key.Manifest("2", "deb", "T.deb", deb));
         // The reply's MD5 is the attacker's, of the bytes sent.
         r.Announce("2", "/pkg/T.deb", evil);
       }},
      {"a file swapped after its check", "SHA-256 is not the signed one",
       [&](InstallerRig& r) {
         r.ServeSigned("/pkg/T.deb", deb, r.key);
         r.Announce("2", "/pkg/T.deb", deb);
       },
       [&](InstallerRig& r, InstallerSettings& s) {
         const std::string path = r.dir.file("Update/T.deb");
         // afterDownload swaps the downloaded file for changed bytes through a rename. The case
         // expects refusal with the SHA-256 reason, so the installed bytes are checked after this
         // hook runs.
         s.afterDownload = [path, deb] {
           std::string evil = deb;
           evil[200] = 'X';
           test::WriteAll(path + ".evil", evil);
           std::rename((path + ".evil").c_str(), path.c_str());
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with a cleared guard, a fresh log capture and rig, and an existing AppImage
    // whose text must survive the run.
    UpdateGuard::ResetForTests();
    test::LogCapture log;
    InstallerRig rig;
    ASSERT_TRUE(rig.sim.ok() && rig.key.ok());
    rig.appImage = rig.dir.file("TarvoxAssist.AppImage");
    WriteFile(rig.appImage, "old program", 0755);
    c.site(rig);
    InstallerSettings s = rig.Settings();
    // tweak is optional; cases without it keep the default empty function and are skipped here.
    if (c.tweak) c.tweak(rig, s);
    CUpdateThread installer(s, rig.Reporter());
    EXPECT_FALSE(installer.Run());
    EXPECT_EQ(test::ReadAll(rig.appImage), "old program") << "nothing is replaced";
    EXPECT_TRUE(rig.Launched().empty()) << "nothing is started, nothing privileged asked: "
                                        << ::testing::PrintToString(rig.Launched());
    EXPECT_TRUE(rig.UpdateFolder().empty()) << ::testing::PrintToString(rig.UpdateFolder());
    EXPECT_NE(log.text().find(c.logSays), std::string::npos) << log.text();
    // The last report is MSG_UPDATE_END with first equal to 0, the ending of a failed run.
    EXPECT_EQ(rig.rec.reports.back().code, MSG_UPDATE_END);
    EXPECT_EQ(rig.rec.reports.back().first, 0u);
  }
}

TEST_F(InstallerSimTest, SizesAreRefusedBeforeAnyDownload) {
  // Size 0 and size 20001, one over maxBytes, are refused from the reply's size alone.
  // download.file is never requested, not even for the manifest.
  for (const int64_t size : {int64_t{0}, int64_t{20001}}) {
    SCOPED_TRACE(size);
    UpdateGuard::ResetForTests();
    InstallerRig rig;
    ASSERT_TRUE(rig.sim.ok());
    const std::string package(30000, 'p');
    rig.ServeSigned("/pkg/T.deb", package, rig.key);
    rig.Announce("2", "/pkg/T.deb", package, size);
    InstallerSettings s = rig.Settings();
    s.maxBytes = 20000;
    CUpdateThread installer(s, rig.Reporter());
    EXPECT_FALSE(installer.Run());
    EXPECT_TRUE(rig.sim.Requests("download.file").empty()) << "not even the manifest";
  }
}

TEST_F(InstallerSimTest, BackgroundPreparesAndTheAskedInstallUsesAVerifiedPrivateCopy) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok() && rig.key.ok());
  // The installer is started by its absolute path: a pkexec first on PATH is
  // never the one that runs.
  const std::string bin = rig.dir.file("bin");
  ::mkdir(bin.c_str(), 0755);
  const std::string marker = rig.dir.file("installer-ran");
  const std::string decoy = rig.dir.file("decoy-ran");
  // A fake pkexec placed first on PATH writes decoy if it is run; that file must never appear.
  WriteFile(bin + "/pkexec", StubScript(decoy), 0755);
  const std::string installer = rig.dir.file("privileged-installer");
  WriteFile(installer, StubScript(marker), 0755);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

  const std::string package(300000, 'd');
  rig.ServeSigned("/pkg/TarvoxAssist_2_amd64.deb", package, rig.key);
  rig.Announce("2", "/pkg/TarvoxAssist_2_amd64.deb", package);
  InstallerSettings prepare = rig.Settings(true);
  // With handOver false, this run only prepares. The test expects the package in Update/ but no
  // launch.
  prepare.handOver = false;
  prepare.packageInstaller = {installer, "install"};
  // The background run gets no reporter.
  CUpdateThread background(prepare, nullptr);
  background.Start();
  ASSERT_TRUE(background.WaitFor(20s));
  EXPECT_TRUE(rig.Launched().empty()) << "a background check never starts the installer";
  EXPECT_EQ(rig.UpdateFolder(), std::vector<std::string>{"TarvoxAssist_2_amd64.deb"});
  struct stat st {};
  ASSERT_EQ(::stat(rig.dir.file("Update").c_str(), &st), 0);
  // The Update folder is open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Preparing alone does not mark version 2 as installed in this run.
  EXPECT_FALSE(UpdateGuard::InstalledThisRun("2"));

  // The user agreed: the kept file is not fetched again, and the installer
  // gets the verified copy in a private folder of its own.
  const size_t fetches = rig.sim.Requests("download.file").size();
  InstallerSettings asked = rig.Settings(true);
  asked.packageInstaller = {installer, "install"};
  CUpdateThread foreground(asked, rig.Reporter());
  ASSERT_TRUE(foreground.Run());
  ::setenv("PATH", oldPath.c_str(), 1);
  // The kept package is reused; only its manifest is fetched again.
  EXPECT_EQ(rig.sim.Requests("download.file").size(), fetches + 1) << "only the manifest again";
  ASSERT_EQ(rig.rec.launched.size(), 1u);
  // The last argv word is the path of the verified copy handed to the installer.
  const std::string copy = rig.rec.launched[0].back();
  EXPECT_EQ(rig.rec.launched[0][0], installer);
  EXPECT_TRUE(copy.starts_with(rig.dir.file("Update/.verified-"))) << copy;
  EXPECT_EQ(test::ReadAll(copy), package);
  // The copy's own folder is also open to its owner only.
  ASSERT_EQ(::stat(copy.substr(0, copy.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The spawned script runs on its own, so the marker is polled for up to about five seconds.
  for (int i = 0; i < 100 && !Exists(marker); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(test::ReadAll(marker), installer + " install " + copy + "\n");
  EXPECT_FALSE(Exists(decoy));
  // A real install records version 2 both for this run and as HighestInstalled in the history
  // file.
  EXPECT_TRUE(UpdateGuard::InstalledThisRun("2"));
  EXPECT_NE(test::ReadAll(rig.dir.file("UpdateHistory.ini")).find("HighestInstalled=2\n"),
            std::string::npos);
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");

  // The same version is not installed twice in one run.
  CUpdateThread again(rig.Settings(), rig.Reporter());
  // The same version is refused again within the run and launches nothing more.
  EXPECT_FALSE(again.Run());
  EXPECT_EQ(rig.rec.launched.size(), 1u);
}

TEST_F(InstallerSimTest, APackageInstallerNamedWithoutItsPathIsNeverStarted) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok());
  const std::string package(1000, 'd');
  rig.ServeSigned("/pkg/T.deb", package, rig.key);
  rig.Announce("2", "/pkg/T.deb", package);
  InstallerSettings s = rig.Settings();
  // Splitting the words gives a program name without a path, which is refused before any launch.
  s.packageInstaller = SplitProgramWords("pkexec apt-get install --yes");
  CUpdateThread installer(s, rig.Reporter());
  EXPECT_FALSE(installer.Run());
  EXPECT_TRUE(rig.Launched().empty());
}

TEST_F(InstallerSimTest, AProgramFolderOthersCanWriteIsNotTrusted) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok());
  const std::string package(1000, 'd');
  rig.ServeSigned("/pkg/T.deb", package, rig.key);
  rig.Announce("2", "/pkg/T.deb", package);
  ::chmod(rig.dir.path().c_str(), 0777);
  CUpdateThread installer(rig.Settings(), rig.Reporter());
  EXPECT_FALSE(installer.Run());
  ::chmod(rig.dir.path().c_str(), 0700);
  EXPECT_TRUE(rig.Launched().empty());
  EXPECT_TRUE(rig.sim.Requests("download.file").empty());
}

TEST_F(InstallerSimTest, AnAppImageReplacesTheRunningOneAndStarts) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok() && rig.key.ok());
  rig.appImage = rig.dir.file("TarvoxAssist.AppImage");
  WriteFile(rig.appImage, "old program", 0755);
  ::mkdir(rig.dir.file("Backup").c_str(), 0755);
  const std::string marker = rig.dir.file("new-program-ran");
  // The new package is a script that writes marker, so starting it can be observed.
  const std::string package = StubScript(marker);
  rig.ServeSigned("/pkg/TarvoxAssist-2.AppImage", package, rig.key);
  rig.Announce("2", "/pkg/TarvoxAssist-2.AppImage", package);

  CUpdateThread installer(rig.Settings(true), rig.Reporter());
  ASSERT_TRUE(installer.Run());
  EXPECT_EQ(test::ReadAll(rig.appImage), package);
  EXPECT_EQ(test::ReadAll(rig.dir.file("Backup/TarvoxAssist.AppImage")), "old program");
  struct stat st {};
  ASSERT_EQ(::stat(rig.appImage.c_str(), &st), 0);
  // The replaced file must keep the owner's execute bit.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  for (int i = 0; i < 100 && !Exists(marker); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(Exists(marker)) << "the new program was started";
  const auto codes = rig.rec.Codes();
  ASSERT_FALSE(codes.empty());
  // Reports begin with MSG_UPDATE_TOTAL and end with MSG_UPDATE_END carrying 1 for success.
  EXPECT_EQ(codes.front(), MSG_UPDATE_TOTAL);
  EXPECT_EQ(rig.rec.reports.back().code, MSG_UPDATE_END);
  EXPECT_EQ(rig.rec.reports.back().first, 1u);
  EXPECT_NE(std::find(codes.begin(), codes.end(), MSG_UPDATE_DOWNLOADING), codes.end());
}

TEST_F(InstallerSimTest, TamperedPackagesAreNeverInstalledNorStarted) {
  const std::string good(50000, 'g');
  const struct {
    const char* what;
    bool wrongMd5;     // the reply's MD5 names other bytes
    bool noKey;        // the deployment has no key at all
    bool noManifest;
    uint32_t failure;  // what the window is told
  } cases[] = {
      {"md5", true, false, false, MSG_UPDATE_VERIFY_FAIL},
      {"no key", false, true, false, MSG_UPDATE_END},
      {"no manifest", false, false, true, MSG_UPDATE_DOWNLOAD_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateGuard::ResetForTests();
    InstallerRig rig;
    ASSERT_TRUE(rig.sim.ok());
    rig.appImage = rig.dir.file("TarvoxAssist.AppImage");
    WriteFile(rig.appImage, "old program", 0755);
    rig.Serve("/pkg/T.AppImage", good);
    if (!c.noManifest)
      rig.Serve("/pkg/T.AppImage.manifest", rig.key.Manifest("2", "AppImage", "T.AppImage", good));
    // With wrongMd5, the reply's MD5 is of 50000 'x' bytes, not of the served file, and the window
    // is expected to hear MSG_UPDATE_VERIFY_FAIL.
    rig.Announce("2", "/pkg/T.AppImage", c.wrongMd5 ? std::string(50000, 'x') : good);
    InstallerSettings s = rig.Settings();
    // An empty public key ends the run with MSG_UPDATE_END among the reports and nothing
    // installed.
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
    UpdateGuard::ResetForTests();
    InstallerRig rig;
    ASSERT_TRUE(rig.sim.ok());
    if (c.serve) {
      // For the short transfer, extra adds cut 30000, so the server stops after 30000 of 100000
      // bytes.
      rig.ServeSigned("/pkg/T.deb", package, rig.key, "2", c.extra);
    } else {
      // For the missing-file case only the manifest exists, so fetching the package gets a 404.
      rig.Serve("/pkg/T.deb.manifest", rig.key.Manifest("2", "deb", "T.deb", package));
    }
    rig.Announce("2", "/pkg/T.deb", package);
    CUpdateThread installer(rig.Settings(), rig.Reporter());
    EXPECT_FALSE(installer.Run());
    const auto codes = rig.rec.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), MSG_UPDATE_DOWNLOAD_FAIL), codes.end());
    // Any partial file is removed from Update/ after a failed transfer.
    EXPECT_TRUE(rig.UpdateFolder().empty()) << ::testing::PrintToString(rig.UpdateFolder());
    EXPECT_TRUE(rig.rec.launched.empty());
  }
}

TEST_F(InstallerSimTest, CancelLeavesNoPartialFileAndThrottledProgress) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok());
  const std::string package(400000, 'c');
  // About four seconds at the server's pace.
  rig.ServeSigned("/pkg/T.deb", package, rig.key, "2", R"(, "rate": 100000)");
  rig.Announce("2", "/pkg/T.deb", package);
  CUpdateThread installer(rig.Settings(), rig.Reporter());
  installer.Start();
  // Let a few progress reports come, then cancel as the window would.
  for (int i = 0; i < 200; ++i) {
    {
      std::scoped_lock lock(rig.rec.m);
      // Stops waiting once four progress reports are in, after at most 200 rounds of 20 ms.
      if (rig.rec.progressTimes.size() >= 4) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  // Stop cancels the running transfer; WaitFor must see the thread end within ten seconds.
  installer.Stop();
  ASSERT_TRUE(installer.WaitFor(10s)) << "the cancel ends the download";
  std::scoped_lock lock(rig.rec.m);
  ASSERT_GE(rig.rec.progressTimes.size(), 4u);
  for (size_t i = 1; i < rig.rec.progressTimes.size(); ++i)
    EXPECT_GE(rig.rec.progressTimes[i] - rig.rec.progressTimes[i - 1], 240ms) << i;
  for (const auto& r : rig.rec.reports) {
    if (r.code != MSG_UPDATE_FILE_PROGRESS) continue;
    // first carries the total size and second the bytes received so far, which stays below the
    // total because the download was cut short.
    EXPECT_EQ(r.first, package.size());
    EXPECT_LT(r.second, package.size());
  }
  EXPECT_EQ(rig.rec.reports.back().code, MSG_UPDATE_END);
  EXPECT_EQ(rig.rec.reports.back().first, 0u);
  // Neither the file nor a .part file is left after a cancel.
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
  ::mkdir(rig.dir.file("Update").c_str(), 0700);
  WriteFile(rig.dir.file("Update/T.deb"), package);
  CUpdateThread installer(rig.Settings(), rig.Reporter());
  EXPECT_TRUE(installer.Run());
  // Every download request is for the manifest only; the kept file is used as it is.
  for (const auto& r : rig.sim.Requests("download.file"))
    EXPECT_EQ(SimNetwork::Member(r.get(), "path"), "/pkg/T.deb.manifest");
  ASSERT_EQ(rig.rec.launched.size(), 1u);
  EXPECT_EQ(test::ReadAll(rig.rec.launched[0].back()), package);
}

TEST_F(InstallerSimTest, DestinationsStayInsideTheirFolder) {
  InstallerRig rig;
  ASSERT_TRUE(rig.sim.ok());
  const std::string exe(1000, 'e');
  // A plain file of kind file, served under the executable name used in the settings.
  rig.Serve("/pkg/tarvoxassist", exe);
  ::mkdir(rig.dir.file("Backup").c_str(), 0755);
  WriteFile(rig.dir.file("tarvoxassist"), "running program", 0755);
  const std::string md5 = Md5Hex(Md5Digest(exe));
  // Writes UpdateConfig.ini by hand with the given name and DestPath, keeping the same URL, size
  // and MD5 for both runs.
  auto config = [&](const std::string& name, const std::string& dest) {
    WriteFile(rig.dir.file("UpdateConfig.ini"),
              "[UPDATE]\nVersion=2\n[COMMON]\nFileCount=1\n[CommonFile1]\nName=" + name +
                  "\nSize=1000\nURL=" + rig.Url("/pkg/tarvoxassist") + "\nHash=" + md5 +
                  "\nDestPath=" + dest + "\n");
  };
  rig.Serve("/pkg/tarvoxassist.manifest", rig.key.Manifest("2", "file", "tarvoxassist", exe));
  // The running program is kept and the new one waits beside it.
  config("tarvoxassist", " <INSTDIR> ");
  {
    CUpdateThread installer(rig.Settings(), rig.Reporter());
    EXPECT_TRUE(installer.Run());
  }
  // The running program stays in place, the new one lands beside it as .new, and a backup copy is
  // kept.
  EXPECT_EQ(test::ReadAll(rig.dir.file("tarvoxassist")), "running program");
  EXPECT_EQ(test::ReadAll(rig.dir.file("tarvoxassist.new")), exe);
  EXPECT_EQ(test::ReadAll(rig.dir.file("Backup/tarvoxassist")), "running program");

  // A name that climbs out of its folder never reaches the disk.
  UpdateGuard::ResetForTests();
  // A name with ../ must be refused before anything is written.
  config("../escaped", "<INSTDIR>");
  {
    CUpdateThread installer(rig.Settings(), rig.Reporter());
    EXPECT_FALSE(installer.Run());
  }
  EXPECT_FALSE(Exists(rig.dir.path() + "../escaped"));
}

TEST(PackageSignatureTest, TheSitesToolSignsWhatTheClientVerifies) {
  TempDir dir;
  // TARVOX_SOURCE_DIR is the source tree that holds the signing script.
  const std::string tool = std::string(TARVOX_SOURCE_DIR) + "/scripts/sign-update.py";
  const std::string key = dir.file("site.pem");
  const std::string package = dir.file("TarvoxAssist_2_amd64.deb");
  WriteFile(package, std::string(5000, 'p'));
  const std::string out = dir.file("out");
  // keygen writes the private key to the file and prints the public key on stdout after
  // UpdatePublicKey=.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + tool + " keygen " + key + " > " + out).c_str()), 0);
  std::string publicKey = test::ReadAll(out);
  ASSERT_TRUE(publicKey.starts_with("UpdatePublicKey="));
  // 16 is the length of "UpdatePublicKey=", so what remains is the key text.
  publicKey = publicKey.substr(16);
  // sign writes package.manifest for version 2 with the mandatory flag; its stdout is discarded.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + tool + " sign " + key + " " + package +
                         " 2 --mandatory > /dev/null").c_str()),
            0);
  std::string why;
  const std::optional<UpdateManifest> m =
      VerifyUpdateManifest(test::ReadAll(package + ".manifest"), publicKey, &why);
  ASSERT_TRUE(m) << why;
  EXPECT_EQ(m->name, "TarvoxAssist_2_amd64.deb");
  EXPECT_EQ(m->kind, "deb");
  EXPECT_EQ(m->size, 5000u);
  EXPECT_EQ(m->sha256, test::TestSigningKey::Sha256Hex(std::string(5000, 'p')));
  EXPECT_TRUE(m->mandatory);
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  // The key file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the private key is the site's alone";
}

TEST(LanguageIdTest, TheLocaleNamesItsLanguageSection) {
  const struct {
    const char* locale;
    int id;
  } cases[] = {{"zh_HK.UTF-8", 3076}, {"zh_MO", 5124},    {"zh_SG.UTF-8", 4100},
               {"zh_CN.UTF-8", 2052}, {"zh_TW.Big5", 1028}, {"de_DE.UTF-8@euro", 1031},
               {"en_US.UTF-8", 1033}, {"en_GB", 2057},     {"fr_FR", 1036},
               {"C", 0},              {"POSIX", 0},        {"", 0}};
  // The region decides among the zh locales, while the codeset and the @ modifier do not change
  // the result. C, POSIX and the empty locale give 0.
  for (const auto& c : cases) EXPECT_EQ(LanguageIdForLocale(c.locale), c.id) << c.locale;
}

}  // namespace
}  // namespace tarvox

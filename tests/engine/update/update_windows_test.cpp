// The update on Windows: the manifest checked with CNG, the installer
// package's Authenticode signature with the publisher pinned, and the
// runner that installs it with msiexec, against tarvox-sim's version service
// and download server. The packages, certificates and the site key are made
// fresh for each run by tests/windows/make-update-fixtures.sh.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/base64.h"
#include "core/md5.h"
#include "engine/update/packagesignature.h"
#include "engine/update/packagetrust.h"
#include "engine/update/updateinstaller.h"
#include "engine/update/updaterunner.h"
#include "engine/update/versioncheck.h"
#include "core/windows/widetext.h"
#include "platform/windows/winspawn.h"
#include "support/logcapture.h"
#include "support/simrig.h"
#include "support/tempdir.h"
#include "support/windows/cngkey.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SimNetwork;
using test::TempDir;

// Prefixing Z: turns the build directory into a drive path the Windows calls can open; for a build
// directory /b, Fixture("site.pub") gives Z:/b/update-fixtures/site.pub.
std::string Fixture(const std::string& name) {
  return std::string("Z:") + TARVOX_BINARY_DIR + "/update-fixtures/" + name;
}

// Only trailing newlines, carriage returns and spaces are stripped, so a key file read with a
// final line break still compares as the bare key; leading whitespace is kept and an empty string
// stays empty.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The fixture must hold exactly one fingerprint; with none or several, the result is a string that
// is not a fingerprint, so every check that relies on the pin fails rather than passing on a wrong
// one.
std::string Pin() {
  const std::vector<std::string> pins =
      CertificateFingerprints(test::ReadAll(Fixture("publisher.sha256")));
  return pins.size() == 1 ? pins[0] : std::string("no fixture");
}

// Where the fixture package installs itself, and the file its marker
// script writes there once started.
const std::string kInstalledMarker = "C:/Program Files/TarvoxUpdateTest/marker.bat";
// The test deletes this file before starting the runner, so finding it afterwards shows that the
// newly installed program actually ran.
const std::string kStartedFile = "C:/Program Files/TarvoxUpdateTest/started.txt";

// Polls every 50 ms until the limit runs out; with a zero limit the deadline equals the start time
// and the loop never runs, so the result is false without looking.
bool WaitForFile(const std::string& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::error_code ec;
  while (std::chrono::steady_clock::now() < deadline) {
    // The error_code overload never throws, so an unreadable path just counts as absent and the
    // polling continues.
    if (std::filesystem::exists(std::filesystem::u8path(path), ec)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Starts a program with an argument vector; the handles are the caller's.
PROCESS_INFORMATION StartProcess(const std::vector<std::string>& argv, DWORD flags) {
  // Each argument is quoted on its own and joined with single spaces, so paths under C:/Program
  // Files reach the child as one argument each.
  std::wstring line;
  for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + QuoteArgument(Widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // line.data() is passed because CreateProcessW may write into its command-line buffer; handles
  // are not inherited, and argv[0] is both the program to run and the first token of the line.
  if (!CreateProcessW(Widen(argv[0]).c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                      nullptr, &si, &pi))
    return PROCESS_INFORMATION{};
  // On failure the zeroed structure goes back, which is why callers test hProcess against nullptr.
  return pi;
}

void Uninstall(const std::string& package) {
  wchar_t dir[MAX_PATH] = {};
  GetSystemDirectoryW(dir, MAX_PATH);
  // msiexec is taken from the system directory; /x removes the product the package installed and
  // /qn keeps it silent, so the test run leaves nothing installed.
  RunAndWait({Narrow(dir) + "\\msiexec.exe", "/x", package, "/qn"}, RunLimits{});
}

TEST(WindowsManifestTest, CngVerifiesWhatTheSitesToolSigned) {
  const std::string publicKey = Trimmed(test::ReadAll(Fixture("site.pub")));
  const std::string manifest = test::ReadAll(Fixture("signed.msi.manifest"));
  std::string why;
  const std::optional<UpdateManifest> m = VerifyUpdateManifest(manifest, publicKey, &why);
  ASSERT_TRUE(m) << why;
  EXPECT_EQ(m->kind, "msi");
  EXPECT_EQ(m->name, "signed.msi");
  EXPECT_EQ(m->sha256, test::TestSigningKey::Sha256Hex(test::ReadAll(Fixture("signed.msi"))));
  std::string edited = manifest;
  // The replacement is 9 characters, exactly the length of "Version=2", so only the digit changes
  // and the rest of the signed text stays byte-for-byte the same.
  edited.replace(edited.find("Version=2"), 9, "Version=3");
  EXPECT_FALSE(VerifyUpdateManifest(edited, publicKey, &why));
  EXPECT_NE(why.find("signature does not verify"), std::string::npos) << why;
  test::TestSigningKey other;
  ASSERT_TRUE(other.ok());
  // A freshly generated key rejects the untouched manifest, showing that the result depends on the
  // key and not only on the text.
  EXPECT_FALSE(VerifyUpdateManifest(manifest, other.PublicKeyBase64(), &why));
}

TEST(PackageTrustTest, OnlyThePinnedPublishersValidSignaturePasses) {
  const struct {
    const char* file;
    bool pinned;
    bool ok;
    const char* why;
  } cases[] = {
      {"signed.msi", true, true, ""},
      // The same name on another certificate: Wine's WinVerifyTrust accepts
      // any self-signed signature, so only the pin stops it.
      {"other.msi", true, false, "not by the publisher this site names"},
      {"new.msi", true, false, "the system refuses its signature"},
      {"signed.msi", false, false, "no publisher certificate is named"},
  };
  // For the passing case why is "", and find("") always returns 0, so that row checks only the
  // boolean result.
  for (const auto& c : cases) {
    std::string why;
    const std::vector<std::string> pins =
        c.pinned ? std::vector<std::string>{Pin()} : std::vector<std::string>{};
    EXPECT_EQ(PackageSignedByPublisher(Fixture(c.file), pins, &why), c.ok) << c.file;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.file << ": " << why;
  }
  // As the expected value shows, colons are dropped, hex is lowercased, and a token that is not a
  // 64-digit fingerprint ("nonsense") yields nothing, while commas, semicolons and newlines
  // separate entries.
  EXPECT_EQ(CertificateFingerprints("AB:" + std::string(62, 'C') + ", nonsense;" +
                                    std::string(64, 'd') + "\n"),
            (std::vector<std::string>{"ab" + std::string(62, 'c'), std::string(64, 'd')}));
}

SimNetwork::Options UpdateSite() {
  SimNetwork::Options o;
  o.update = true;
  return o;
}

// One simulated update site per test. dir holds the config and history files, key signs the
// manifests, and launched records runner command lines in place of starting them, guarded by m.
struct MsiRig : test::SimRig {
  MsiRig() : test::SimRig(UpdateSite()) {}
  TempDir dir;
  test::TestSigningKey key;
  std::mutex m;
  std::vector<std::vector<std::string>> launched;

  std::string Url(const std::string& path) const {
    return "http://" + sim.address("download") + path;
  }
  // Base64 lets arbitrary bytes such as an MSI travel inside the JSON state string.
  void Serve(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(sim.SetState(R"({"downloads": {")" + path + R"(": {"b64": ")" +
                             Base64Encode(bytes) + "\"}}}"));
  }
  // The package at `path` with a manifest the site signed over `signedBytes`,
  // announced by the version service as version 2.
  void Publish(const std::string& path, const std::string& bytes, const std::string& signedBytes) {
    // Everything after the last slash becomes the name: "/pkg/TarvoxAssist-2.msi" gives
    // "TarvoxAssist-2.msi". A path with no slash gives npos + 1 == 0, which keeps the whole path.
    const std::string name = path.substr(path.rfind('/') + 1);
    Serve(path, bytes);
    // The manifest covers signedBytes, which may differ from the served bytes; that difference is
    // how the tampered case is built.
    Serve(path + ".manifest", key.Manifest("2", "msi", name, signedBytes));
    // The announced MD5 and size come from the served bytes, so even tampered bytes pass those
    // checks, and only the manifest's SHA-256 can catch them.
    ASSERT_TRUE(sim.SetState(
        R"({"version": {"versionName": "2", "downloadUrl": ")" + Url(path) +
        R"(", "localDownloadUrl": "", "md5": ")" + Md5Hex(Md5Digest(bytes)) +
        R"(", "versionFileSize": )" + std::to_string(bytes.size()) +
        R"(, "isMust": 0, "versionContent": ""}})"));
    ASSERT_TRUE(process->getAddress());
    // CheckVersion gets the same UpdateConfig.ini path that Settings() puts in configPath, and it
    // must see version 2 as an Update before any installer runs.
    ASSERT_EQ(CheckVersion(*process, dir.file("UpdateConfig.ini")).verdict,
              VersionVerdict::Update);
  }
  // The pauses are zero so the tests do not wait. launch only records argv and reports success, so
  // the tests inspect the runner's command line and start it themselves.
  InstallerSettings Settings() {
    InstallerSettings s;
    s.configPath = dir.file("UpdateConfig.ini");
    s.programDir = dir.path();
    s.executableName = "tarvoxassist.exe";
    s.publicKey = key.PublicKeyBase64();
    s.kinds = PackageKinds("msi");
    s.packageSigners = {Pin()};
    s.updateRunner = std::string("Z:") + TARVOX_BINARY_DIR + "/source/engine/tarvox-update.exe";
    s.restartProgram = kInstalledMarker;
    s.historyPath = dir.file("UpdateHistory.ini");
    s.pauseAfterReport = 0ms;
    s.throttleWindow = 0ms;
    s.launch = [this](const std::vector<std::string>& argv) {
      std::scoped_lock lock(m);
      launched.push_back(argv);
      return true;
    };
    return s;
  }
};

class MsiUpdateTest : public ::testing::Test {
 protected:
  // Each test starts from a reset UpdateGuard; the loop below also resets it per case because
  // every iteration runs its own installer within one test.
  void SetUp() override { UpdateGuard::ResetForTests(); }
};

// Whatever is wrong with the package, nothing is handed to the runner and
// the log says why.
TEST_F(MsiUpdateTest, TamperedForeignAndUnsignedPackagesAreNeverHandedOver) {
  const std::string good = test::ReadAll(Fixture("signed.msi"));
  std::string tampered = good;
  // XOR with the nonzero value 0x5a always changes the byte; for a 1000-byte package it flips byte
  // 500, leaving the MSI's own signature intact but the SHA-256 different.
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x5a);
  const struct {
    const char* what;
    std::string bytes;
    std::string signedBytes;
    const char* logSays;
  } cases[] = {
      {"changed after the site signed it", tampered, good, "SHA-256 is not the signed one"},
      {"signed by another publisher of the same name", test::ReadAll(Fixture("other.msi")),
       test::ReadAll(Fixture("other.msi")), "not by the publisher this site names"},
      {"without any signature", test::ReadAll(Fixture("new.msi")),
       test::ReadAll(Fixture("new.msi")), "the system refuses its signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateGuard::ResetForTests();
    // A new rig per case keeps neither simulator state nor launched entries from the previous
    // case.
    MsiRig rig;
    ASSERT_TRUE(rig.sim.ok() && rig.key.ok());
    rig.Publish("/pkg/TarvoxAssist-2.msi", c.bytes, c.signedBytes);
    // The capture starts after Publish, so the searched text is what the installer logged.
    test::LogCapture log;
    CUpdateThread installer(rig.Settings(), nullptr);
    EXPECT_FALSE(installer.Run());
    EXPECT_TRUE(rig.launched.empty());
    EXPECT_NE(log.text().find(c.logSays), std::string::npos) << log.text();
  }
}

// The whole road: the version service announces it, the package and its
// manifest come from the download server, both are verified, the runner
// (copied out of the program folder) waits for the client, installs with
// msiexec and starts the new program.
TEST_F(MsiUpdateTest, AVerifiedPackageIsInstalledAndTheNewProgramStarts) {
  MsiRig rig;
  ASSERT_TRUE(rig.sim.ok() && rig.key.ok());
  const std::string good = test::ReadAll(Fixture("signed.msi"));
  rig.Publish("/pkg/TarvoxAssist-2.msi", good, good);
  CUpdateThread installer(rig.Settings(), nullptr);
  ASSERT_TRUE(installer.Run());
  ASSERT_EQ(rig.launched.size(), 1u);
  std::vector<std::string> argv = rig.launched[0];
  // Indexes 0 through 8 are read below: the runner path, --wait-process and its id at 1–2, the
  // package at 4, and --signer, pin, --start and marker at 5–8.
  ASSERT_GE(argv.size(), 9u);
  // The runner copy sits in the private folder of the verified package.
  const std::string package = argv[4];
  EXPECT_EQ(argv[0].substr(0, argv[0].rfind('/')), package.substr(0, package.rfind('/')));
  EXPECT_TRUE(argv[0].ends_with("/tarvox-update.exe"));
  EXPECT_EQ(argv[1], "--wait-process");
  // The id is this test's own process because CUpdateThread runs inside it.
  EXPECT_EQ(argv[2], std::to_string(GetCurrentProcessId()));
  EXPECT_EQ(test::ReadAll(package), good);
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 5, argv.end()),
            (std::vector<std::string>{"--signer", Pin(), "--start", kInstalledMarker}));

  // The client stands for a process that lives until the test ends it (a
  // suspended one); the runner must not touch anything before that.
  PROCESS_INFORMATION client = StartProcess({"C:/windows/system32/cmd.exe", "/c", "exit"},
                                            CREATE_SUSPENDED);
  ASSERT_NE(client.hProcess, nullptr);
  // Without this swap the runner would wait on the test process itself, which cannot end while it
  // waits for the runner.
  argv[2] = std::to_string(client.dwProcessId);
  std::error_code ec;
  // Removing the leftover file from an earlier run means a later find can only come from this
  // install.
  std::filesystem::remove(std::filesystem::u8path(kStartedFile), ec);
  PROCESS_INFORMATION runner = StartProcess(argv, 0);
  ASSERT_NE(runner.hProcess, nullptr);
  // After one second the runner must still be running, and the marker must not yet be installed.
  EXPECT_EQ(WaitForSingleObject(runner.hProcess, 1000), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the runner did not wait for the client";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(kInstalledMarker), ec));
  // Ending the client is what releases the runner.
  TerminateProcess(client.hProcess, 0);
  CloseHandle(client.hProcess);
  CloseHandle(client.hThread);
  // The two minutes leave room for msiexec to install the package.
  ASSERT_EQ(WaitForSingleObject(runner.hProcess, 120000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  GetExitCodeProcess(runner.hProcess, &code);
  CloseHandle(runner.hProcess);
  CloseHandle(runner.hThread);
  // On a wrong exit code the runner's log from its own folder is printed.
  EXPECT_EQ(code, static_cast<DWORD>(kRunnerInstalled))
      << test::ReadAll(argv[0].substr(0, argv[0].rfind('/')) + "/runner.log");
  EXPECT_TRUE(WaitForFile(kStartedFile, 30s)) << "the new program did not start";
  // The product is removed so the next run starts without it, and the marker must then be gone.
  Uninstall(package);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(kInstalledMarker), ec));
}

// Files with a destination are copied into place on Windows too: an existing
// one is replaced whole, the running program is kept and the new one waits
// beside it.
TEST_F(MsiUpdateTest, FilesWithADestinationReplaceTheirTargets) {
  MsiRig rig;
  ASSERT_TRUE(rig.sim.ok() && rig.key.ok());
  const std::string help = "new help " + std::string(3000, 'h');
  const std::string program = "MZ new program " + std::string(5000, 'p');
  rig.Serve("/pkg/help.chm", help);
  rig.Serve("/pkg/help.chm.manifest", rig.key.Manifest("2", "chm", "help.chm", help));
  rig.Serve("/pkg/tarvoxassist.exe", program);
  rig.Serve("/pkg/tarvoxassist.exe.manifest",
            rig.key.Manifest("2", "exe", "tarvoxassist.exe", program));
  // FileCount=2 must match the CommonFile sections added below, and RunAfterDownload is left
  // empty.
  std::string ini = "[UPDATE]\nVersion=2\nRunAfterDownload=\n[COMMON]\nFileCount=2\n";
  int n = 0;
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"help.chm", help},
                                    {"tarvoxassist.exe", program}}) {
    // The pre-increment numbers the sections CommonFile1 and CommonFile2; each entry carries the
    // MD5 and size of exactly the served bytes.
    ini += "[CommonFile" + std::to_string(++n) + "]\nName=" + name +
           "\nSize=" + std::to_string(bytes.size()) + "\nURL=" + rig.Url("/pkg/" + name) +
           "\nHash=" + Md5Hex(Md5Digest(bytes)) + "\nDestPath=<INSTDIR>\n";
  }
  test::WriteAll(rig.dir.file("UpdateConfig.ini"), ini);
  test::WriteAll(rig.dir.file("help.chm"), "old help");
  test::WriteAll(rig.dir.file("tarvoxassist.exe"), "MZ old program");
  InstallerSettings s = rig.Settings();
  // instDir is where <INSTDIR> in DestPath resolves, here the rig's folder holding the old copies.
  s.folders.instDir = rig.dir.path();
  CUpdateThread installer(s, nullptr);
  ASSERT_TRUE(installer.Run());
  EXPECT_EQ(test::ReadAll(rig.dir.file("help.chm")), help);
  EXPECT_EQ(test::ReadAll(rig.dir.file("tarvoxassist.exe")), "MZ old program");
  EXPECT_EQ(test::ReadAll(rig.dir.file("tarvoxassist.exe.new")), program);
  // Only plain files are involved, so no runner is launched.
  EXPECT_TRUE(rig.launched.empty());
}

TEST(UpdateRunnerTest, ThePublisherIsCheckedAgainBeforeMsiexecRuns) {
  TempDir dir;
  // The package is copied into a temporary folder so the runner works on its own file.
  const std::string package = dir.file("other.msi");
  std::filesystem::copy_file(std::filesystem::u8path(Fixture("other.msi")),
                             std::filesystem::u8path(package));
  std::string log;
  RunnerRequest r;
  r.package = package;
  r.signers = {Pin()};
  r.start = kInstalledMarker;
  // The runner is called directly with the pinned publisher, so the check inside the runner, not
  // the earlier one in the installer, refuses other.msi.
  EXPECT_EQ(RunUpdateRunner(r, &log), kRunnerRefused);
  EXPECT_NE(log.find("not by the publisher"), std::string::npos) << log;
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(kInstalledMarker), ec));
}

TEST(UpdateRunnerTest, TheSitesSettingsNameTheRunnerAndThePublisher) {
  DeploySettings deploy;
  deploy.updatePackageSigner = "AB:" + std::string(62, 'C') + ", " + std::string(64, 'd');
  InstallerSettings s;
  // The signer text is parsed the same way CertificateFingerprints parses it, the runner is
  // expected beside the program, and the program itself becomes the restart target.
  ApplySiteUpdateSettings(deploy, "C:/Program Files/TarvoxAssist/",
                          "C:/Program Files/TarvoxAssist/tarvoxassist.exe", s);
  EXPECT_EQ(s.kinds, std::vector<std::string>{"msi"});
  EXPECT_EQ(s.packageSigners,
            (std::vector<std::string>{"ab" + std::string(62, 'c'), std::string(64, 'd')}));
  EXPECT_EQ(s.updateRunner, "C:/Program Files/TarvoxAssist/tarvox-update.exe");
  EXPECT_EQ(s.restartProgram, "C:/Program Files/TarvoxAssist/tarvoxassist.exe");
  // Nothing named by default: no installer package is ever installed.
  ApplySiteUpdateSettings(DeploySettings{}, "", "", s);
  EXPECT_TRUE(s.packageSigners.empty());
}

TEST(UpdateRunnerTest, ArgumentsAreReadExactly) {
  RunnerRequest r;
  // The 64 uppercase A's come back lowercased, and the wait id is parsed as a number.
  EXPECT_TRUE(ParseRunnerArguments({"--wait-process", "42", "--package", "C:/u/p.msi", "--signer",
                                    std::string(64, 'A'), "--start", "C:/p/t.exe"},
                                   r));
  EXPECT_EQ(r.waitProcess, 42u);
  EXPECT_EQ(r.signers, std::vector<std::string>{std::string(64, 'a')});
  EXPECT_EQ(r.start, "C:/p/t.exe");
  // The bad cases are: no arguments, --package without a value, a non-numeric process id, a signer
  // shorter than a fingerprint, and an unknown --run option; r is reused, so only the return value
  // is checked.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{},
                                             {"--package"},
                                             {"--wait-process", "4x", "--package", "p.msi"},
                                             {"--package", "p.msi", "--signer", "short"},
                                             {"--package", "p.msi", "--run", "cmd.exe"}})
    EXPECT_FALSE(ParseRunnerArguments(bad, r)) << bad.size();
}

}  // namespace
}  // namespace tarvox

// crashreporter.exe on Windows: the dump's checks, and a report sent to the
// simulator's crash report server without a window, as an administrator or
// a test starts it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/simnet.h"
#include "support/tempdir.h"
#include "reporterdlg.h"
#include "support/windows/runprogram.h"
#include "upload.h"
#include "uploadcases.h"

namespace tarvox {
namespace {

using namespace test;  // NOLINT: the shared cases

// Sets an environment variable for this test and the programs it starts.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::string& value) : m_name(name) {
    wchar_t old[MAX_PATH] = {};
    m_had = GetEnvironmentVariableW(name, old, MAX_PATH) != 0;
    m_old = old;
    SetEnvironmentVariableW(name, WideOf(value).c_str());
  }
  ~ScopedEnv() { SetEnvironmentVariableW(m_name, m_had ? m_old.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const wchar_t* m_name;
  bool m_had = false;
  std::wstring m_old;
};

// Only a bounded file directly inside the private dump folder is read.
TEST(CrashDumpFile, OnlyADumpInThePrivateFolderIsRead) {
  TempDir dir;
  const std::string folder = dir.file("TarvoxAssist");
  ASSERT_TRUE(CreateDirectoryW(WideOf(folder).c_str(), nullptr));
  WriteAll(folder + "/" + kName, "dump");
  WriteAll(dir.file("secret.dmp"), "not a dump");
  std::string why;
  // As the crash filter names it: the folder, two slashes, the name.
  EXPECT_EQ(ReadDumpFile(folder + "//" + kName, folder, &why).value_or(""), "dump") << why;
  EXPECT_EQ(ReadDumpFile(WindowsPathOf(folder + "/" + kName), folder, &why).value_or(""), "dump")
      << why;
  for (const std::string& bad :
       {dir.file("secret.dmp"), folder + "/../secret.dmp", folder + "\\..\\secret.dmp",
        std::string("relative.dmp"), folder + "/missing.dmp", folder}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ReadDumpFile(bad, folder, &why));
  }
  WriteAll(folder + "/big.dmp", std::string(kMaxDumpBytes + 1, 'x'));
  EXPECT_FALSE(ReadDumpFile(folder + "/big.dmp", folder, &why));
  EXPECT_EQ(DumpFileName(folder + "//" + kName), kName);
  EXPECT_EQ(DumpFileName("C:\\Temp\\TarvoxAssist\\" + std::string(kName)), kName);
}

TEST(CrashReporterExe, SendsTheDumpWithoutAWindow) {
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  // The user's temporary folder, where the crash filter keeps its folder.
  const ScopedEnv tmp(L"TMP", WindowsPathOf(dir.path()));
  const std::string folder = dir.file("TarvoxAssist");
  ASSERT_TRUE(CreateDirectoryW(WideOf(folder).c_str(), nullptr));
  std::string file;
  for (int i = 0; i < 3000; ++i) file += static_cast<char>(i * 7 % 256);
  WriteAll(folder + "/" + kName, file);
  const std::string config = dir.file("config/");
  std::filesystem::create_directories(std::filesystem::u8path(config));
  WriteAll(config + "deploy.ini", sim.DeployIni());
  const ScopedEnv configDir(L"TARVOX_CONFIG_DIR", config);

  struct Case {
    const char* name;
    std::string dump;
    int exitCode;
    const char* lastStage;
  };
  const Case cases[] = {
      {"the dump in the private folder", folder + "//" + kName, 0, "stage 0x40300 "},
      {"a file elsewhere", dir.file("elsewhere.dmp"), 1, "stage 0x80040201 "},
  };
  WriteAll(dir.file("elsewhere.dmp"), file);
  const std::string description = "点了登录以后程序就退出了。";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = sim.Requests("crash.report").size();
    const ProgramRun run = RunProgram(
        CRASHREPORTER_EXE, {"--send", "--email", "user@example.org", "--description", description,
                            c.dump, "TarvoxAssist"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(c.exitCode)) << run.output;
    const size_t last = run.output.rfind("stage ");
    ASSERT_NE(last, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(last, std::string(c.lastStage).size()), c.lastStage)
        << run.output;
    if (c.exitCode == 0) {
      EXPECT_EQ(RecordedBody(sim), ExpectedBody("user@example.org", description, file));
      EXPECT_NE(run.output.find("stage 0x40206 0 等待回应\n"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(sim.Requests("crash.report").size(), before) << "a refused dump was sent";
    }
  }
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

// From the crash to the server: the crash filter's minidump, in its own
// folder under the user's temporary folder, is what the reporter sends.
TEST(CrashReporterExe, SendsTheMinidumpACrashLeft) {
  SimNetwork sim(CrashSite());
  ASSERT_TRUE(sim.ok());
  TempDir dir;
  const ScopedEnv tmp(L"TMP", WindowsPathOf(dir.path()));
  const ScopedEnv record(L"TARVOX_RECORD_ARGS", WindowsPathOf(dir.file("reporter-args")));
  const ProgramRun crash =
      RunProgram(CRASH_HELPER, {"null", dir.path(), WindowsPathOf(RECORD_ARGS)});
  ASSERT_EQ(crash.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  std::string args;
  for (int i = 0; i < 400 && args.empty(); ++i) {
    Sleep(50);
    args = ReadAll(dir.file("reporter-args"));
  }
  // The reporter's two arguments, as the crash filter gave them.
  const size_t end = args.find('\n');
  ASSERT_NE(end, std::string::npos) << args;
  const std::string dumpPath = args.substr(0, end);
  ASSERT_EQ(args.substr(end + 1), "TarvoxAssist\n");
  const std::string minidump = ReadAll(dumpPath);
  ASSERT_EQ(minidump.substr(0, 4), "MDMP");

  const std::string config = dir.file("config/");
  std::filesystem::create_directories(std::filesystem::u8path(config));
  WriteAll(config + "deploy.ini", sim.DeployIni());
  const ScopedEnv configDir(L"TARVOX_CONFIG_DIR", config);
  const ProgramRun run = RunProgram(CRASHREPORTER_EXE, {"--send", dumpPath, "TarvoxAssist"});
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  const auto records = sim.Requests("crash.report");
  ASSERT_EQ(records.size(), 1u);
  const JsonNode upload = records[0].get().Member("upload");
  EXPECT_EQ(SimNetwork::Member(upload.Member("fields"), "FileName"), DumpFileName(dumpPath));
  const std::string body = RecordedBody(sim);
  EXPECT_NE(body.find("application/octet-stream\r\n\r\n" + minidump + "\r\n--"), std::string::npos);
}

// What the details window shows is the whole upload: the form's texts as
// they are and every byte of the dump in hex, sixteen a line.
TEST(CrashReportPreview, ShowsTheFormAndEveryByte) {
  std::string dump = "MDMP";
  for (int i = 0; i < 30; ++i) dump += static_cast<char>(i * 37 % 256);
  const MultipartForm form = BuildMultipartForm(kBoundary, "a@b.example", kName, "行1\n行2");
  const std::wstring text = ReportPreview(form, dump);
  EXPECT_EQ(text.rfind(L"--" + WideOf(kBoundary) + L"\r\n", 0), 0u);
  EXPECT_NE(text.find(L"行1\r\n行2\r\n"), std::wstring::npos);
  EXPECT_NE(text.find(L"\r\n00000000  4d 44 4d 50 00 25 4a 6f 94 b9 de 03 28 4d 72 97  MDMP.%Jo....(Mr.\r\n"),
            std::wstring::npos);
  EXPECT_NE(text.find(L"\r\n00000020  "), std::wstring::npos);
  EXPECT_EQ(text.find(L"\r\n00000030  "), std::wstring::npos);
  const std::wstring epilogue = L"\r\n--" + WideOf(kBoundary) + L"--\r\n";
  EXPECT_EQ(text.substr(text.size() - epilogue.size()), epilogue);
}

}  // namespace
}  // namespace tarvox

// Crashes a helper program on purpose and checks what the crash filter
// leaves: the private dump folder, the minidump's name and contents, the log
// line, and the reporter started with the dump's path and the application's
// name.
#include <windows.h>
#include <aclapi.h>
#include <dbghelp.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "crash/crashdump.h"
#include "crash/crashrun.h"
#include "support/tempdir.h"
#include "support/windows/runprogram.h"

namespace tarvox {
namespace {

using test::Files;
using test::ReadAll;
using test::TempDir;
using test::WaitForFile;

struct CrashRun {
  test::ProgramRun run;
  unsigned long tid = 0;  // the crashing thread, as the helper printed it
};

CrashRun RunHelper(const std::string& mode, const std::string& tempDir, const std::string& logDir,
                   const std::string& record) {
  SetEnvironmentVariableW(L"TARVOX_RECORD_ARGS", test::WideOf(record).c_str());
  CrashRun c;
  c.run = test::RunProgram(CRASH_HELPER,
                           {mode, tempDir, test::WindowsPathOf(RECORD_ARGS), logDir});
  if (c.run.output.rfind("tid ", 0) == 0) c.tid = std::stoul(c.run.output.substr(4));
  return c;
}

// The streams of a minidump that the checks read.
struct DumpView {
  bool valid = false;
  ULONG32 threadId = 0;
  DWORD exceptionCode = 0;
  std::wstring comment;
};

DumpView ReadMinidump(const std::string& bytes) {
  DumpView v;
  if (bytes.size() < 32 || bytes.compare(0, 4, "MDMP") != 0) return v;
  // dbghelp reads a dump from memory; it only needs the base address.
  auto* base = const_cast<char*>(bytes.data());
  PMINIDUMP_DIRECTORY dir = nullptr;
  PVOID stream = nullptr;
  ULONG size = 0;
  if (MiniDumpReadDumpStream(base, ExceptionStream, &dir, &stream, &size) &&
      size >= sizeof(MINIDUMP_EXCEPTION_STREAM)) {
    const auto* e = static_cast<const MINIDUMP_EXCEPTION_STREAM*>(stream);
    v.threadId = e->ThreadId;
    v.exceptionCode = e->ExceptionRecord.ExceptionCode;
    v.valid = true;
  }
  if (MiniDumpReadDumpStream(base, CommentStreamW, &dir, &stream, &size) && size >= 2) {
    v.comment.assign(static_cast<const wchar_t*>(stream), size / sizeof(wchar_t));
    while (!v.comment.empty() && v.comment.back() == L'\0') v.comment.pop_back();
  }
  return v;
}

// Who a folder's access list admits, and to what.
struct Admitted {
  std::wstring sid;
  ACCESS_MASK rights;
};

std::vector<Admitted> AdmittedTo(const std::string& folder) {
  std::vector<Admitted> admitted;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(test::WideOf(folder).c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS) {
    return admitted;
  }
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(&allowed->SidStart, &text)) {
      admitted.push_back({text, allowed->Mask});
      LocalFree(text);
    }
  }
  LocalFree(sd);
  return admitted;
}

std::wstring UserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD size = 0;
  std::wstring sid;
  wchar_t* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// Only the user may enter (`rights`: do anything at all) or change what is
// inside (`rights`: the writing ones). Wine keeps no access list of its own
// but maps it onto the file's mode, and always shows the system account
// beside the owner: that one is no other user.
bool OnlyTheUser(const std::vector<Admitted>& admitted, ACCESS_MASK rights = ~ACCESS_MASK{0}) {
  bool user = false;
  for (const Admitted& a : admitted) {
    if (a.sid == UserSid()) {
      user = true;
    } else if (a.sid != L"S-1-5-18" && (a.rights & rights) != 0) {
      return false;
    }
  }
  return user;
}

constexpr ACCESS_MASK kWriting =
    FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE;

std::string Today() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  char name[32];
  std::snprintf(name, sizeof name, "%04u-%02u-%02u.log", st.wYear, st.wMonth, st.wDay);
  return name;
}

struct CrashCase {
  const char* mode;
  DWORD exitCode;
};

class CrashDump : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashDump, WritesTheMinidumpAndStartsTheReporter) {
  const CrashCase& c = GetParam();
  TempDir dir;
  // A temporary folder with a blank: the reporter still gets one argument.
  const std::string temp = dir.file("tmp with blank/");
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::u8path(temp)));
  const std::string logs = dir.file("logs/");
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::u8path(logs)));
  const std::string record = dir.file("reporter-args");
  const CrashRun run = RunHelper(c.mode, temp, logs, record);
  ASSERT_TRUE(run.run.started);
  EXPECT_EQ(run.run.exitCode, c.exitCode) << std::hex << run.run.exitCode;
  ASSERT_NE(run.tid, 0u) << run.run.output;

  const std::string folder = temp + "TarvoxAssist";
  const std::vector<std::string> names = Files(folder);
  ASSERT_EQ(names.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(names[0], m, std::regex(R"(1\.1\.4\.6-(\d{8})-(\d{6})-(\d+)-(\d+)\.dmp)")))
      << names[0];
  EXPECT_EQ(std::stoul(m[3]), run.run.pid);
  EXPECT_EQ(std::stoul(m[4]), run.tid);

  // Nobody but the user may enter the folder.
  EXPECT_TRUE(OnlyTheUser(AdmittedTo(folder)));

  const std::string dumpPath = folder + "//" + names[0];
  EXPECT_EQ(WaitForFile(record), dumpPath + "\nTarvoxAssist\n");

  const DumpView dump = ReadMinidump(ReadAll(dumpPath));
  ASSERT_TRUE(dump.valid);
  EXPECT_EQ(dump.threadId, run.tid);
  EXPECT_EQ(dump.exceptionCode, c.exitCode);
  EXPECT_EQ(dump.comment.rfind(L"Build: ", 0), 0u);

  const std::string log = ReadAll(logs + Today());
  EXPECT_NE(log.find("][0][6][dump file:" + dumpPath + "]\r\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashDump,
    ::testing::Values(CrashCase{"null", EXCEPTION_ACCESS_VIOLATION},
                      CrashCase{"thread", EXCEPTION_ACCESS_VIOLATION},
                      // Only a writer with a stack of its own can record this.
                      CrashCase{"overflow", EXCEPTION_STACK_OVERFLOW},
                      CrashCase{"abort", 0xE0000003}),
    [](const ::testing::TestParamInfo<CrashCase>& p) { return std::string(p.param.mode); });

// A folder of ours that others were let into is closed to them before any
// dump goes in. (Windows shuts them out altogether; Wine cannot take read
// access from others on a folder that exists, so only writing is checked.)
TEST(CrashDumpFolder, ClosesAnExistingFolderToOthers) {
  TempDir dir;
  const std::string temp = dir.path();
  const std::string folder = temp + "TarvoxAssist";
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
  // Everyone may read and write.
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      (L"D:P(A;OICI;FA;;;" + UserSid() + L")(A;OICI;FA;;;WD)").c_str(), SDDL_REVISION_1, &sd,
      nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL open = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &open, &defaulted);
  std::wstring wide = test::WideOf(folder);
  ASSERT_EQ(SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, open, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(sd);
  ASSERT_FALSE(OnlyTheUser(AdmittedTo(folder), kWriting));

  const CrashRun run = RunHelper("null", temp, "", dir.file("reporter-args"));
  EXPECT_EQ(run.run.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_TRUE(OnlyTheUser(AdmittedTo(folder), kWriting));
  EXPECT_EQ(Files(folder).size(), 1u);
}

// The dump goes under the user's temporary folder as the system names it;
// the reporter is looked for beside the program, by its full name.
TEST(CrashDumpSetupDefaults, TempFolderAndReporter) {
  wchar_t saved[MAX_PATH] = {};
  const bool had = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH) != 0;
  SetEnvironmentVariableW(L"TMP", L"C:\\Temp Folder");
  const CrashDumpSetup setup = DefaultCrashDumpSetup();
  SetEnvironmentVariableW(L"TMP", had ? saved : nullptr);
  EXPECT_EQ(setup.tempDir, "C:\\Temp Folder\\");
  EXPECT_EQ(setup.reporterPath, ProgramDirectory() + "crashreporter.exe");
  EXPECT_EQ(setup.appName, "TarvoxAssist");
  EXPECT_EQ(setup.version, "1.1.4.6");
}

}  // namespace
}  // namespace tarvox

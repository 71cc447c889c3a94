#include "crash/crashdump.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <dbghelp.h>
#include <sddl.h>
// clang-format on

#include <csignal>
#include <cstring>
#include <cwchar>

#include "core/log.h"
#include "core/paths.h"
#include "core/windows/widetext.h"
#include "crash/crashformat.h"

namespace tarvox {
namespace {

using crash::CivilTime;
using crash::FixedText;

// The dump path's capacity, as the names have always had.
constexpr size_t kDumpPathMax = 260;
constexpr size_t kWidePathMax = 1024;
// Enough for dbghelp, whatever stack the crashing thread had left.
constexpr SIZE_T kWriterStack = 1024 * 1024;
// The longest the crashing thread waits for the dump and the reporter.
constexpr DWORD kWriterLimitMs = 30000;
// What std::abort and a failed assertion end as, so they reach the filter.
constexpr DWORD kAbortException = 0xE0000003;

// The exception, the threads with their frames and the loaded and unloaded
// modules. Stack memory is cut to what unwinding needs and no heap is
// taken: a dump leaves the machine, and passwords pass through memory.
constexpr MINIDUMP_TYPE kDumpType = static_cast<MINIDUMP_TYPE>(
    MiniDumpFilterMemory | MiniDumpWithUnloadedModules | MiniDumpWithThreadInfo);

// Everything the writer reads, filled in before it can run.
struct Prepared {
  char tempDir[kDumpPathMax];  // UTF-8, for the dump's name
  char appName[64];
  char version[32];
  wchar_t reporter[kWidePathMax];
  wchar_t appNameW[64];
  wchar_t logDir[kWidePathMax];
  wchar_t folder[kWidePathMax];
  const char* folderProblem;  // why the folder cannot take dumps; null when it can
  HANDLE folderHandle;        // held open without delete sharing: it stays this folder
  wchar_t comment[64];        // "Build: <date> <time>"
  HANDLE crashEvent;
  HANDLE doneEvent;
  HANDLE writer;
  bool ready;
};
Prepared g_prep;

// The crash the writer is asked to record.
struct Crash {
  EXCEPTION_POINTERS* pointers;
  DWORD threadId;
};
Crash g_crash;
volatile LONG g_entered = 0;

bool CopyText(char* out, size_t capacity, const std::string& text) {
  if (text.size() >= capacity) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool CopyWide(wchar_t* out, size_t capacity, const std::wstring& text) {
  if (text.size() >= capacity) return false;
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Drive-absolute ("C:\") or a network path ("\\server\").
bool IsAbsoluteWindowsPath(const std::string& path) {
  const auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && path[1] == ':' && sep(path[2])) return true;
  return path.size() >= 3 && sep(path[0]) && sep(path[1]);
}

std::wstring Backslashed(const std::string& path) {
  std::wstring wide = Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// The calling user's SID as text ("S-1-5-21-..."); empty when unknown.
std::wstring UserSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD size = 0;
  std::wstring text;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

// Makes the dump folder one that admits the user only: created so, or an
// existing real folder of the user's own whose access list is set so. The
// folder is then held open without delete sharing, so that it cannot be
// renamed or replaced by a link while the program runs. Null, or the reason
// it cannot be used.
const char* PrepareDumpFolder() {
  const std::wstring sid = UserSidText();
  if (sid.empty()) return "dump folder owner unknown: ";
  // Owner: the user; access: full control for the user, inherited by what
  // is created inside, and nothing inherited from above.
  const std::wstring sddl = L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr)) {
    return "dump folder cannot be created: ";
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  const bool created = CreateDirectoryW(g_prep.folder, &sa) != 0;
  const char* problem = nullptr;
  if (!created && GetLastError() != ERROR_ALREADY_EXISTS) problem = "dump folder cannot be created: ";
  HANDLE h = INVALID_HANDLE_VALUE;
  if (problem == nullptr) {
    h = CreateFileW(g_prep.folder, READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      problem = "dump folder is not a folder (or is a link): ";
    }
  }
  if (problem == nullptr && !created) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR current = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PSID ours = nullptr;
    GetSecurityDescriptorOwner(sd, &ours, &defaulted);
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &current) != ERROR_SUCCESS ||
        owner == nullptr || ours == nullptr || !EqualSid(owner, ours)) {
      problem = "dump folder belongs to another user: ";
    } else {
      // Ours: whatever others were let in before, the user alone now.
      PACL dacl = nullptr;
      // By name: the handle held without delete sharing keeps the name on
      // this folder.
      if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present ||
          SetNamedSecurityInfoW(g_prep.folder, SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr) != ERROR_SUCCESS) {
        problem = "dump folder is open to others: ";
      }
    }
    if (current != nullptr) LocalFree(current);
  }
  LocalFree(sd);
  if (problem != nullptr) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return problem;
  }
  if (g_prep.folderHandle != nullptr) CloseHandle(g_prep.folderHandle);
  g_prep.folderHandle = h;
  return nullptr;
}

CivilTime LocalNow() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  CivilTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  return t;
}

bool WidenInto(wchar_t* out, size_t capacity, const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, out, static_cast<int>(capacity));
  if (n <= 0) out[0] = L'\0';
  return n > 0;
}

// One line in the day's log, beside the client's own lines.
void WriteLogText(const CivilTime& t, const char* first, const char* second) {
  if (g_prep.logDir[0] == L'\0' || GetLogLevel() < kLogInfo) return;
  char file[32];
  crash::FormatLogFileName(file, sizeof file, t);
  wchar_t name[kWidePathMax];
  const size_t dirLen = std::wcslen(g_prep.logDir);
  std::wmemcpy(name, g_prep.logDir, dirLen);
  if (!WidenInto(name + dirLen, kWidePathMax - dirLen, file)) return;
  char text[kDumpPathMax + 96];
  FixedText(text, sizeof text).Add(first).Add(second);
  char line[kDumpPathMax + 192];
  crash::FormatLogLine(line, sizeof line, t, kLogInfo, text);
  const HANDLE h = CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(h);
}

// Appends `text` in double quotes. Quoting whole is exact here: a Windows
// path holds no quote, and none of ours ends in a backslash.
void AddQuoted(wchar_t* out, size_t capacity, size_t* len, const wchar_t* text) {
  const size_t n = std::wcslen(text);
  if (*len + n + 4 >= capacity) return;
  if (*len > 0) out[(*len)++] = L' ';
  out[(*len)++] = L'"';
  std::wmemcpy(out + *len, text, n);
  *len += n;
  out[(*len)++] = L'"';
  out[*len] = L'\0';
}

void StartReporter(const wchar_t* dumpPath) {
  if (g_prep.reporter[0] == L'\0') return;
  wchar_t line[3 * kWidePathMax];
  size_t len = 0;
  line[0] = L'\0';
  AddQuoted(line, sizeof line / sizeof line[0], &len, g_prep.reporter);
  AddQuoted(line, sizeof line / sizeof line[0], &len, dumpPath);
  AddQuoted(line, sizeof line / sizeof line[0], &len, g_prep.appNameW);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // By its full path, with none of our handles, and with the system's
  // error dialogs back on.
  if (CreateProcessW(g_prep.reporter, line, nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE,
                     nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

void WriteDump(HANDLE file) {
  MINIDUMP_EXCEPTION_INFORMATION exception{};
  exception.ThreadId = g_crash.threadId;
  exception.ExceptionPointers = g_crash.pointers;
  exception.ClientPointers = FALSE;
  MINIDUMP_USER_STREAM comment{};
  comment.Type = CommentStreamW;
  comment.BufferSize = static_cast<ULONG>((std::wcslen(g_prep.comment) + 1) * sizeof(wchar_t));
  comment.Buffer = g_prep.comment;
  MINIDUMP_USER_STREAM_INFORMATION streams{1, &comment};
  // A failure leaves what was written; the reporter says what it finds.
  MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, kDumpType,
                    g_crash.pointers != nullptr ? &exception : nullptr, &streams, nullptr);
}

// The writer: sleeps until a crash, then records it from outside the
// crashing thread (whose stack may be spent, and whose own frames a dump
// written from inside would show wrongly).
DWORD WINAPI WriterThread(LPVOID) {
  WaitForSingleObject(g_prep.crashEvent, INFINITE);
  const CivilTime t = LocalNow();
  char path[kDumpPathMax];
  wchar_t widePath[kDumpPathMax];
  if (crash::FormatDumpPath(path, sizeof path, g_prep.tempDir, g_prep.appName, g_prep.version, t,
                            static_cast<long>(GetCurrentProcessId()),
                            static_cast<long>(g_crash.threadId)) &&
      WidenInto(widePath, kDumpPathMax, path)) {
    if (g_prep.folderProblem != nullptr) {
      char folder[kDumpPathMax];
      FixedText(folder, sizeof folder).Add(g_prep.tempDir).Add(g_prep.appName);
      WriteLogText(t, g_prep.folderProblem, folder);
    } else {
      // A new file, never one (or a link) that is already there; it takes
      // the folder's user-only access list.
      const HANDLE file = CreateFileW(widePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        WriteLogText(t, "dump file:", path);
        WriteDump(file);
        CloseHandle(file);
      } else {
        // The reporter still comes, says that the file could not be
        // opened, and offers the restart.
        WriteLogText(t, "dump file cannot be created: ", path);
      }
      StartReporter(widePath);
    }
  }
  SetEvent(g_prep.doneEvent);
  return 0;
}

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* pointers) {
  if (InterlockedExchange(&g_entered, 1) != 0) {
    // Another thread is recording its crash and will end the process.
    Sleep(INFINITE);
  }
  SetErrorMode(SetErrorMode(0) | SEM_NOGPFAULTERRORBOX);
  if (g_prep.ready) {
    g_crash.pointers = pointers;
    g_crash.threadId = GetCurrentThreadId();
    SetEvent(g_prep.crashEvent);
    WaitForSingleObject(g_prep.doneEvent, kWriterLimitMs);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

// abort() ends the process quietly by itself; as an exception it is
// recorded like any other crash.
extern "C" void OnAbortSignal(int) {
  RaiseException(kAbortException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

}  // namespace

const char* CrashBuildStamp() { return "Build: " __DATE__ " " __TIME__; }

CrashDumpSetup DefaultCrashDumpSetup() {
  CrashDumpSetup setup;
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) setup.tempDir = Narrow(temp);
  const std::string programDir = ProgramDirectory();
  if (IsAbsoluteWindowsPath(programDir)) setup.reporterPath = programDir + "crashreporter.exe";
  return setup;
}

bool ArmCrashStackForThisThread() { return true; }

void SetCrashLogDirectory(const std::string& dir) {
  if (!CopyWide(g_prep.logDir, kWidePathMax, Widen(dir))) g_prep.logDir[0] = L'\0';
}

bool InstallCrashDumpFilter(const CrashDumpSetup& setup) {
  g_prep.ready = false;
  const std::string& temp = setup.tempDir;
  const auto quoteFree = [](const std::string& s) { return s.find('"') == std::string::npos; };
  if (!IsAbsoluteWindowsPath(temp) || (temp.back() != '\\' && temp.back() != '/') ||
      !quoteFree(temp) || !quoteFree(setup.appName)) {
    return false;
  }
  if (!setup.reporterPath.empty() &&
      (!IsAbsoluteWindowsPath(setup.reporterPath) || !quoteFree(setup.reporterPath))) {
    return false;
  }
  if (!CopyText(g_prep.tempDir, sizeof g_prep.tempDir, temp) ||
      !CopyText(g_prep.appName, sizeof g_prep.appName, setup.appName) ||
      !CopyText(g_prep.version, sizeof g_prep.version, setup.version) ||
      !CopyWide(g_prep.appNameW, 64, Widen(setup.appName)) ||
      !CopyWide(g_prep.folder, kWidePathMax, Backslashed(temp + setup.appName)) ||
      !CopyWide(g_prep.reporter, kWidePathMax, Backslashed(setup.reporterPath)) ||
      !CopyWide(g_prep.comment, 64, Widen(CrashBuildStamp()))) {
    return false;
  }
  SetCrashLogDirectory(setup.logDir);
  g_prep.folderProblem = PrepareDumpFolder();
  if (g_prep.writer == nullptr) {
    g_prep.crashEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_prep.doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_prep.crashEvent == nullptr || g_prep.doneEvent == nullptr) return false;
    g_prep.writer = CreateThread(nullptr, kWriterStack, &WriterThread, nullptr,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (g_prep.writer == nullptr) return false;
  }
  g_prep.ready = true;
  SetErrorMode(SetErrorMode(0) | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&CrashDumpFilter);
  std::signal(SIGABRT, &OnAbortSignal);
  return true;
}

void InstallDefaultCrashDumpFilter() { InstallCrashDumpFilter(DefaultCrashDumpSetup()); }

}  // namespace tarvox

/*
 * Starts programs for the platform layer without a shell in between. PlanLaunch turns an argv of
 * UTF-8 strings into the executable path and command line that CreateProcessW gets. It finds bare
 * names along PATH, and runs .bat and .cmd files through cmd.exe only when every argument passes
 * IsCmdSafe. StartDetached starts the plan and forgets it. RunAndWait gives the child NUL for
 * input and one pipe for both output streams, and collects the output on a reader thread into a
 * shared Output. It waits in slices until the process ends, the deadline passes or the stop flag
 * is set. Both launches pass the child this environment minus the password variable.
 */
#include "platform/windows/winspawn.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <memory>
#include <mutex>
#include <thread>

#include "core/passwordsource.h"
#include "core/windows/widetext.h"

namespace tarvox {
namespace {

// A slash, backslash or colon means the name is used as given instead of being searched for.
bool HasPathPart(std::wstring_view s) {
  return s.find_first_of(L"\\/:") != std::wstring_view::npos;
}

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// Only the last four characters are compared, ignoring case, so "RUN.CMD" is a script and
// "run.cmd.exe" is not.
bool IsScript(std::wstring_view program) {
  if (program.size() < 4) return false;
  const std::wstring ext = Lower(std::wstring(program.substr(program.size() - 4)));
  return ext == L".bat" || ext == L".cmd";
}

// Empty when the call fails or the path does not fit; a result of MAX_PATH or more means the
// buffer was too small.
std::wstring SystemFolder() {
  wchar_t dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(dir, n) : std::wstring();
}

// Along PATH only: a program of the same name planted in the current folder
// must not be the one started.
std::wstring FindOnPath(const std::wstring& name) {
  // The first call returns the size including the terminating NUL. The second fills the buffer,
  // and the resize drops that NUL.
  const DWORD need = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(need, L'\0');
  if (need == 0 || ::GetEnvironmentVariableW(L"PATH", path.data(), need) == 0) return {};
  path.resize(wcslen(path.c_str()));
  wchar_t found[MAX_PATH];
  // SearchPathW also tries the name with .exe appended when it has no extension. A result too long
  // for the buffer counts as not found.
  const DWORD n = ::SearchPathW(path.c_str(), name.c_str(), L".exe", MAX_PATH, found, nullptr);
  return n > 0 && n < MAX_PATH ? std::wstring(found, n) : std::wstring();
}

// Owns one handle and closes it when destroyed. INVALID_HANDLE_VALUE, which CreateFileW returns on
// failure, is stored as nullptr, so one null test covers both failure forms. release() gives up
// ownership without closing.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void reset(HANDLE v = nullptr) {
    if (h != nullptr) ::CloseHandle(h);
    h = v;
  }
  HANDLE release() {
    HANDLE v = h;
    h = nullptr;
    return v;
  }
};

std::string LastErrorText(const char* what) {
  return std::string(what) + " failed: " + std::to_string(::GetLastError());
}

// What the reader thread collects; shared, because a run that outlives its
// wait leaves the reader behind until the program closes its output.
struct Output {
  std::mutex mutex;
  std::condition_variable cv;
  std::string text;
  // Set once the program has written more than maxOutput bytes and the rest was dropped.
  bool cut = false;
  // Set after the read end is closed, which happens when the last write end has gone or a read
  // failed.
  bool done = false;
};

// Reads until ReadFile fails or returns 0 bytes. Reading goes on past the limit, so the child is
// never stalled on a full pipe. Example: with maxOutput 10000, 9000 bytes kept and a 4096-byte
// read, room is 1000, so 1000 bytes are appended and cut is set. The min keeps room at 0 rather
// than letting it wrap.
void ReadAll(HANDLE pipe, std::shared_ptr<Output> out, size_t maxOutput) {
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
    std::scoped_lock lock(out->mutex);
    const size_t room = maxOutput - std::min(maxOutput, out->text.size());
    out->text.append(buf, std::min<size_t>(room, n));
    if (n > room) out->cut = true;
  }
  ::CloseHandle(pipe);
  {
    std::scoped_lock lock(out->mutex);
    out->done = true;
  }
  // Notifies after the lock is released. RunAndWait waits on cv for done.
  out->cv.notify_all();
}

// cmd.exe writes in the OEM code page, so its output is widened from that page and narrowed again
// to UTF-8. If the size query fails, the bytes are returned unchanged.
std::string FromOemCodePage(const std::string& text) {
  if (text.empty()) return text;
  const int n = ::MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return text;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return Narrow(wide);
}

}  // namespace

std::wstring QuoteArgument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(arg);
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are escapes: double them, then escape it.
      out.append(backslashes * 2 + 1, L'\\');
      out += L'"';
    } else {
      out.append(backslashes, L'\\');
      out += c;
    }
    backslashes = 0;
  }
  // Before the closing quote, backslashes must not escape it.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// Refuses control characters, DEL and any of " % ^ & | < > !, which cmd.exe could act on itself
// instead of passing them on.
bool IsCmdSafe(std::wstring_view arg) {
  for (wchar_t c : arg)
    if (c < 0x20 || c == 0x7f || std::wstring_view(L"\"%^&|<>!").find(c) != std::wstring_view::npos)
      return false;
  return true;
}

// Sets why and returns with ok false at the first rule broken. Nothing is started here, so
// StartDetached and RunAndWait share the same checks.
LaunchPlan PlanLaunch(const std::vector<std::string>& argv) {
  LaunchPlan plan;
  if (argv.empty() || argv.front().empty()) {
    plan.why = "no program";
    return plan;
  }
  std::vector<std::wstring> wide;
  for (const auto& a : argv) {
    // A NUL would cut the wide string short once it reaches CreateProcessW, so such an argv is
    // refused.
    if (a.find('\0') != std::string::npos) {
      plan.why = "an argument holds a NUL byte";
      return plan;
    }
    wide.push_back(Widen(a));
  }
  const std::wstring& program = wide.front();
  // argv[0] is quoted without escapes (see below), so a quote inside it would end it early. It is
  // refused for both kinds of launch.
  if (program.find(L'"') != std::wstring::npos) {
    plan.why = "a program name cannot hold a quote";
    return plan;
  }
  if (IsScript(program)) {
    for (const auto& a : wide)
      if (!IsCmdSafe(a)) {
        plan.why = "cmd.exe cannot pass on an argument with quotes, %, ^, &, |, <, >, ! or control characters";
        return plan;
      }
    const std::wstring system = SystemFolder();
    if (system.empty()) {
      plan.why = "no system folder";
      return plan;
    }
    // cmd.exe is named by its full system path, so a cmd.exe in the current folder or on PATH is
    // never used.
    plan.application = system + L"\\cmd.exe";
    // /s: cmd drops the outermost pair of quotes and keeps the rest as it
    // stands, so every argument keeps its own pair.
    plan.commandLine = L"cmd.exe /d /v:off /s /c \"";
    // Example: {"C:\t\a.cmd", "x y"} gives cmd.exe /d /v:off /s /c ""C:\t\a.cmd" "x y"". /d skips
    // cmd's AutoRun commands and /v:off turns off ! expansion.
    for (size_t i = 0; i < wide.size(); ++i) {
      if (i > 0) plan.commandLine += L' ';
      plan.commandLine += L'"' + wide[i] + L'"';
    }
    plan.commandLine += L'"';
    plan.script = true;
    plan.ok = true;
    return plan;
  }
  // A name with a path part is taken as given; a bare name is found along PATH only.
  plan.application = HasPathPart(program) ? program : FindOnPath(program);
  if (plan.application.empty()) {
    // The message uses the name as given in UTF-8.
    plan.why = argv.front() + " not found";
    return plan;
  }
  // The runtime reads argv[0] up to the next quote, without escapes.
  plan.commandLine = L'"' + program + L'"';
  // Every argument after the first is escaped by QuoteArgument.
  for (size_t i = 1; i < wide.size(); ++i) plan.commandLine += L' ' + QuoteArgument(wide[i]);
  plan.ok = true;
  return plan;
}

// Copies this process's environment into a CREATE_UNICODE_ENVIRONMENT block, leaving out the entry
// named kPasswordVariable, ignoring case. Each entry ends in NUL and one more NUL ends the block.
// An empty result still gets two NULs.
std::wstring ChildEnvironment() {
  std::wstring block;
  wchar_t* env = ::GetEnvironmentStringsW();
  if (env == nullptr) return block;
  const std::wstring secret = Lower(Widen(kPasswordVariable) + L"=");
  for (const wchar_t* e = env; *e != L'\0'; e += wcslen(e) + 1) {
    const std::wstring entry(e);
    // The compared prefix includes '=', so a variable whose name merely starts with the same
    // letters is kept.
    if (Lower(entry.substr(0, secret.size())) == secret) continue;
    block += entry;
    block += L'\0';
  }
  ::FreeEnvironmentStringsW(env);
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

bool StartDetached(const std::vector<std::string>& argv) {
  const LaunchPlan plan = PlanLaunch(argv);
  if (!plan.ok) return false;
  std::wstring commandLine = plan.commandLine;  // CreateProcessW may write into it
  std::wstring env = ChildEnvironment();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Inheritance is off, so the detached child gets no handles of this process. Its own process
  // group keeps Ctrl+C aimed at this console from reaching it.
  if (!::CreateProcessW(plan.application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, env.data(), nullptr,
                        &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

ProgramRun RunAndWait(const std::vector<std::string>& argv, const RunLimits& limits) {
  ProgramRun run;
  const LaunchPlan plan = PlanLaunch(argv);
  if (!plan.ok) {
    run.why = plan.why;
    return run;
  }
  // Both pipe ends are created inheritable, and so is NUL below. The read end is made
  // non-inheritable right after, so only the child's side can pass.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    run.why = LastErrorText("CreatePipe");
    return run;
  }
  // Owned from here, so every early return below closes both ends.
  Handle reader(readEnd), writer(writeEnd);
  ::SetHandleInformation(reader.h, HANDLE_FLAG_INHERIT, 0);
  // NUL as standard input: a child that reads input gets end of file at once rather than waiting.
  Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
  // Handle stores CreateFileW's INVALID_HANDLE_VALUE as nullptr, so this catches the failure.
  if (input.h == nullptr) {
    run.why = LastErrorText("opening NUL");
    return run;
  }
  // Only these two handles reach the child, whatever else this process has
  // open and inheritable at the moment.
  HANDLE inherited[2] = {writer.h, input.h};
  // This first call only reports the size a one-attribute list needs; the second call builds the
  // list in the buffer.
  SIZE_T attrSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<unsigned char> attrBuf(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize)) {
    run.why = LastErrorText("InitializeProcThreadAttributeList");
    return run;
  }
  // Deletes the list on every return below, and only after CreateProcessW has used it.
  std::unique_ptr<void, void (*)(void*)> attrGuard(
      attrs, [](void* p) { ::DeleteProcThreadAttributeList(static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(p)); });
  if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
    run.why = LastErrorText("UpdateProcThreadAttribute");
    return run;
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = input.h;
  si.StartupInfo.hStdOutput = writer.h;
  si.StartupInfo.hStdError = writer.h;
  si.lpAttributeList = attrs;
  std::wstring commandLine = plan.commandLine;
  std::wstring env = ChildEnvironment();
  PROCESS_INFORMATION pi{};
  // Inheritance is on, but the handle-list attribute limits it to the two handles.
  // CREATE_NO_WINDOW keeps a console program from opening a window.
  if (!::CreateProcessW(plan.application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                        env.data(), nullptr, &si.StartupInfo, &pi)) {
    run.why = LastErrorText("CreateProcessW");
    return run;
  }
  run.started = true;
  ::CloseHandle(pi.hThread);
  Handle process(pi.hProcess);
  writer.reset();  // the child holds the only write end now
  // The child has its own copy of NUL, so this side's handle can go.
  input.reset();

  auto output = std::make_shared<Output>();
  // The reader thread owns the read end from here. Output is shared, so it outlives this function
  // while the reader still runs.
  std::thread readerThread(ReadAll, reader.release(), output, limits.maxOutput);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limits.timeout;
  // Waits in slices of at most 100 ms, so the stop flag is checked about ten times a second.
  // Example: 250 ms left gives waits of 100, 100 and 50 ms. On the deadline or on stop the loop
  // ends with finished still false.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || (limits.stop && limits.stop->load())) break;
    const DWORD slice = static_cast<DWORD>(std::min<long long>(left.count(), 100));
    // Only WAIT_OBJECT_0 ends the wait here; a timed-out slice goes round the loop again.
    if (::WaitForSingleObject(process.h, slice) == WAIT_OBJECT_0) {
      DWORD code = 0;
      ::GetExitCodeProcess(process.h, &code);
      run.finished = true;
      run.exitCode = static_cast<int>(code);
      break;
    }
  }
  {
    // What the program wrote before it ended; a program it started and left
    // behind may hold the pipe open, so this wait is bounded too.
    std::unique_lock lock(output->mutex);
    // The output wait runs to the later of the deadline and 200 ms from now, so a program that
    // ended near the deadline still gets 200 ms for its output to drain. The wait is skipped when
    // the program did not finish.
    const auto until = std::max(deadline, Clock::now() + std::chrono::milliseconds(200));
    while (run.finished && !output->done && Clock::now() < until && !(limits.stop && limits.stop->load()))
      output->cv.wait_for(lock, std::chrono::milliseconds(100));
    // A script's output comes from cmd.exe and is converted from the OEM code page; any other
    // output is kept as its bytes arrived.
    run.output = plan.script ? FromOemCodePage(output->text) : output->text;
    run.outputCut = output->cut;
  }
  readerThread.detach();  // ends by itself when the last writer closes the pipe
  return run;
}

}  // namespace tarvox

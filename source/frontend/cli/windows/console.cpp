#include "frontend/cli/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace tarvox {
namespace {

struct QuitState {
  std::mutex mutex;
  std::condition_variable finished;
  std::function<void()> onQuit;
  bool asked = false;
  bool done = false;
};
QuitState& State() {
  static auto* state = new QuitState();
  return *state;
}

// The system calls this on a thread of its own. Ctrl+C and Ctrl+Break may
// return at once; for a closing console, a log-off or a shutdown the
// process ends when this returns, so it waits (within the few seconds the
// system grants) until the program has finished.
BOOL WINAPI OnConsoleControl(DWORD event) {
  QuitState& s = State();
  std::function<void()> quit;
  {
    std::scoped_lock lock(s.mutex);
    if (s.done) return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (!s.asked) {
      s.asked = true;
      quit = s.onQuit;
    }
  }
  if (quit) quit();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  std::unique_lock lock(s.mutex);
  s.finished.wait_for(lock, std::chrono::milliseconds(4500), [&] { return s.done; });
  return TRUE;
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

void WriteTerminal(std::FILE* stream, std::string_view utf8) {
  std::fflush(stream);
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // A console shows wide characters whatever its code page is.
    const std::wstring wide = Wide(utf8);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Into a pipe or a file the same bytes as on other systems: no "\r"
  // added before each line break.
  _setmode(_fileno(stream), _O_BINARY);
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

QuitRequests::~QuitRequests() { Stop(); }

void QuitRequests::Start(std::function<void()> onQuit) {
  {
    std::scoped_lock lock(State().mutex);
    State().onQuit = std::move(onQuit);
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void QuitRequests::Stop() {
  QuitState& s = State();
  std::scoped_lock lock(s.mutex);
  s.done = true;
  s.onQuit = nullptr;
  s.finished.notify_all();
}

}  // namespace tarvox

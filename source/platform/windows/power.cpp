/*
 * Turns the system's suspend and resume broadcasts into PowerEvent callbacks for a program with no
 * window of its own. The constructor starts a thread that runs Run. Run creates the receiving
 * window, sets a manual-reset event and then pumps messages. The constructor blocks on that event,
 * so valid() is settled by the time it returns. WindowProc finds the monitor through the pointer
 * it stores at WM_NCCREATE and passes WM_POWERBROADCAST to React, so m_onEvent runs on the window
 * thread. The destructor posts WM_CLOSE, which ends the message loop and lets the thread
 * unregister before it is joined.
 */
#include "platform/windows/power.h"

#include "core/log.h"

namespace tarvox {
namespace {

constexpr wchar_t kClassName[] = L"TarvoxAssistPowerWatch";

using RegisterFn = void*(WINAPI*)(HANDLE recipient, DWORD flags);
using UnregisterFn = BOOL(WINAPI*)(void* registration);

// Looks the export up at run time in the already loaded user32, so the program still starts where
// the function does not exist. Yields nullptr when the module or the export is missing.
template <typename Fn>
Fn User32Function(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

WindowsPowerMonitor::WindowsPowerMonitor(std::function<void(PowerEvent)> onEvent)
    : m_onEvent(std::move(onEvent)) {
  // The event is manual-reset and starts unsignalled. Run sets it once m_window holds its final
  // value, whether or not a window was made.
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) return;
  m_thread = std::thread([this, ready] { Run(ready); });
  ::WaitForSingleObject(ready, INFINITE);
  ::CloseHandle(ready);
  // m_window is read only after the event, so this sees what Run settled on. When it is null, Run
  // returns right after setting the event, so the join does not block.
  if (m_window == nullptr) {
    m_thread.join();
    WriteLog(0, kLogError, "%s: cannot make the power window: %lu", "WatchPower", ::GetLastError());
  }
}

WindowsPowerMonitor::~WindowsPowerMonitor() {
  // WindowProc destroys the window on WM_CLOSE, and WM_DESTROY posts the quit message that ends
  // the GetMessageW loop in Run.
  if (m_window != nullptr) ::PostMessageW(m_window, WM_CLOSE, 0, 0);
  if (m_thread.joinable()) m_thread.join();  // waits for a callback in progress
}

void WindowsPowerMonitor::React(WPARAM event) {
  switch (event) {
    case PBT_APMSUSPEND:
      m_suspended = true;
      m_onEvent(PowerEvent::Suspend);
      break;
    case PBT_APMRESUMEAUTOMATIC:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMECRITICAL:
      // Example: a suspend sets m_suspended. An automatic resume followed by a resume-suspend for
      // the same wake-up then gives one Resume, because the first clears the flag and the second
      // stops here.
      if (!m_suspended) break;  // the second of the pair that follows one wake-up
      m_suspended = false;
      m_onEvent(PowerEvent::Resume);
      break;
    default:
      break;
  }
}

void WindowsPowerMonitor::Run(HANDLE ready) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WindowsPowerMonitor::WindowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);  // fails harmlessly when a monitor registered it before
  const auto registerFn = User32Function<RegisterFn>("RegisterSuspendResumeNotification");
  if (registerFn != nullptr) {
    // A message-only window (HWND_MESSAGE parent) registered directly for suspend and resume. this
    // travels as the create parameter that WindowProc stores.
    m_window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
    if (m_window != nullptr) {
      m_registration = registerFn(m_window, DEVICE_NOTIFY_WINDOW_HANDLE);
      // Without the registration this window would receive nothing, so it is dropped and the
      // top-level fallback below is tried.
      if (m_registration == nullptr) {
        ::DestroyWindow(m_window);
        m_window = nullptr;
      }
    }
  }
  if (m_window == nullptr)  // broadcasts reach top-level windows only
    m_window = ::CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, this);
  ::SetEvent(ready);
  if (m_window == nullptr) return;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // Runs after the loop has ended, when the window is already destroyed. The matching export is
  // looked up again to undo the registration.
  if (m_registration != nullptr)
    if (const auto unregisterFn = User32Function<UnregisterFn>("UnregisterSuspendResumeNotification"))
      unregisterFn(m_registration);
}

LRESULT CALLBACK WindowsPowerMonitor::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE arrives before CreateWindowExW returns, so the pointer is stored before any power
  // message is dispatched. Messages seen earlier find a null self.
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WindowsPowerMonitor*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_POWERBROADCAST:
      if (self != nullptr) self->React(wp);
      // TRUE is returned for every power broadcast, even one that arrives while no monitor pointer
      // is stored.
      return TRUE;
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace tarvox

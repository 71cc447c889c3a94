#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <thread>

#include "platform/power.h"

namespace tarvox {

// Power events for a program without a window of its own: a message-only
// window on a thread of its own, registered for suspend and resume
// (RegisterSuspendResumeNotification, Windows 8 and later), receives
// WM_POWERBROADCAST. Where that call is missing, a hidden top-level window
// takes the broadcasts instead.
class WindowsPowerMonitor final : public PowerMonitor {
 public:
  explicit WindowsPowerMonitor(std::function<void(PowerEvent)> onEvent);
  ~WindowsPowerMonitor() override;
  bool valid() const { return m_window != nullptr; }
  // The window the system sends its broadcasts to.
  HWND window() const { return m_window; }

  // What one WM_POWERBROADCAST means; a resume is reported once, however
  // many of the system's resume messages arrive after one suspend.
  void React(WPARAM event);

 private:
  void Run(HANDLE ready);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  std::function<void(PowerEvent)> m_onEvent;
  HWND m_window = nullptr;
  void* m_registration = nullptr;  // of RegisterSuspendResumeNotification
  bool m_suspended = false;  // only the window thread touches it
  std::thread m_thread;
};

}  // namespace tarvox

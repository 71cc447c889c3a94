#pragma once

#include <windows.h>

#include <functional>
#include <mutex>

#include "frontend/win32/kit/windowtext.h"

namespace tarvox::win32 {

// Where workers post tasks for a window (see kKitTaskMessage). Shared with
// the workers through a shared_ptr, so a late post finds it detached.
class KitMailbox {
 public:
  // The window the tasks go to; nullptr detaches (from WM_DESTROY on).
  void Attach(HWND window);
  // False, and the task dropped, when no window takes it.
  bool Post(std::function<void()> task);

 private:
  std::mutex m_mutex;
  HWND m_window = nullptr;
};

}  // namespace tarvox::win32

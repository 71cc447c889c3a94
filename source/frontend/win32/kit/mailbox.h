#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "frontend/win32/kit/windowtext.h"

namespace tarvox::win32 {

// Where workers post tasks for a window (see kKitTaskMessage). Shared with
// the workers through a shared_ptr, so a late post finds it detached.
//
// The tasks stay in here; the message only says that one is waiting. Any
// program on the desktop can post a message to our window, so a message
// must never carry what the window will run.
class KitMailbox {
 public:
  // The window the tasks go to; nullptr detaches (from WM_DESTROY on) and
  // drops what was not run yet.
  void Attach(HWND window);
  // False, and the task dropped, when no window takes it.
  bool Post(std::function<void()> task);
  // Runs the oldest waiting task, if any: the window calls it for each
  // kKitTaskMessage, so tasks run in the order posted, among the window's
  // other messages where they were posted.
  void RunNext();

 private:
  std::mutex m_mutex;
  HWND m_window = nullptr;
  std::deque<std::function<void()>> m_tasks;
};

}  // namespace tarvox::win32

/*
 * Reads a window's text as wide or UTF-8 strings, and runs KitMailbox, a mutex-guarded queue that
 * any thread posts tasks to and the window's thread drains, one task per kKitTaskMessage. Attach
 * must bind a window before Post succeeds; attaching null drops every queued task and refuses
 * later posts.
 */
#include "frontend/win32/kit/windowtext.h"

#include <functional>

#include "core/windows/widetext.h"
#include "frontend/win32/kit/mailbox.h"

namespace tarvox::win32 {

std::wstring WindowTextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One extra character for the terminator GetWindowTextW writes.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  // Keeps only the count actually copied, which can be below the reported length; a failed copy
  // gives an empty string.
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

std::string WindowTextUtf8(HWND window) { return Narrow(WindowTextOf(window)); }

bool KitMailbox::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_window == nullptr) return false;
  m_tasks.push_back(std::move(task));
  // One message per task, so each message runs exactly one task; if the post fails the task is
  // taken back rather than left with no message to run it.
  if (PostMessageW(m_window, kKitTaskMessage, 0, 0)) return true;
  m_tasks.pop_back();
  return false;
}

void KitMailbox::RunNext() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_tasks.empty()) return;
    // Taken from the front, so tasks run in the order posted.
    task = std::move(m_tasks.front());
    m_tasks.pop_front();
  }
  // Run without the lock: the task may post again.
  if (task) task();
}

void KitMailbox::Attach(HWND window) {
  // Declared before the lock, so the dropped tasks are destroyed after the mutex is released.
  std::deque<std::function<void()>> dropped;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_window = window;
  if (window == nullptr) dropped.swap(m_tasks);
}

}  // namespace tarvox::win32

#include "frontend/win32/kit/windowtext.h"

#include <functional>
#include <memory>

#include "core/windows/widetext.h"
#include "frontend/win32/kit/mailbox.h"

namespace tarvox::win32 {

std::wstring WindowTextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

std::string WindowTextUtf8(HWND window) { return Narrow(WindowTextOf(window)); }

void RunKitTask(LPARAM task) {
  std::unique_ptr<std::function<void()>> run(reinterpret_cast<std::function<void()>*>(task));
  if (run && *run) (*run)();
}

bool KitMailbox::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_window == nullptr) return false;
  auto* copy = new std::function<void()>(std::move(task));
  if (PostMessageW(m_window, kKitTaskMessage, 0, reinterpret_cast<LPARAM>(copy))) return true;
  delete copy;
  return false;
}

void KitMailbox::Attach(HWND window) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_window = window;
}

}  // namespace tarvox::win32

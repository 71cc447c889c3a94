/*
 * Finds user32's DPI functions at run time so the program still loads where they are missing, then
 * falls back step by step. Awareness tries per-monitor v2, then v1, then system-wide; a window's
 * DPI comes from GetDpiForWindow, else the device context, else 96.
 */
#include "frontend/win32/mainwindow/dpi.h"

namespace tarvox::win32 {
namespace {

// Looked up at run time: older systems lack them.
template <class Fn>
Fn User32Function(const char* name) {
  // Only looks up user32 already in the process; no reference is taken, so nothing is freed.
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                : nullptr;
}

}  // namespace

void EnablePerMonitorDpi() {
  using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (auto set = User32Function<SetContextFn>("SetProcessDpiAwarenessContext")) {
    // If v2 is refused, v1 is tried before falling back to system-wide awareness.
    if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) || set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))
      return;
  }
  using SetAwareFn = BOOL(WINAPI*)();
  if (auto set = User32Function<SetAwareFn>("SetProcessDPIAware")) set();
}

UINT WindowDpi(HWND window) {
  using GetDpiFn = UINT(WINAPI*)(HWND);
  if (auto get = User32Function<GetDpiFn>("GetDpiForWindow")) {
    const UINT dpi = get(window);
    // Zero means the call failed for this window, so the device context is asked instead.
    if (dpi != 0) return dpi;
  }
  const HDC dc = GetDC(window);
  // For example, at 150% scaling LOGPIXELSY reads 144; with no device context the answer is 96.
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace tarvox::win32

#pragma once

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "frontend/shared/pingrules.h"
#include "net/pingthread.h"

namespace tarvox::win32 {

// The ping tool (dialog 302): a host, a size and a count; every line of the
// run goes into the list with its icon, and a red square runs between the two
// icons while a run is active.
//
// Threads: the window runs on the UI thread; its worker (CPingThread) posts
// each line (message 1280) and the end (1281) to it and reads only the stop
// value. The window never closes while a run is active: a close then asks the
// run to stop, and its end closes the window.
class CWinPingDlg {
 public:
  static constexpr int IDD = 302;
  // Control ids.
  static constexpr int kHost = 2000;
  static constexpr int kSize = 2001;
  static constexpr int kCount = 2002;
  static constexpr int kStart = 2003;
  static constexpr int kIconNear = 2004;
  static constexpr int kIconFar = 2005;
  static constexpr int kList = 2006;
  static constexpr int kContinue = 2008;
  static constexpr int kStop = 2009;
  static constexpr int kClose = IDCANCEL;
  static constexpr UINT_PTR kAnimationTimer = 4097;
  static constexpr UINT kAnimationMs = 100;
  // What the worker posts.
  static constexpr UINT kLineMessage = WM_USER + 256;  // 1280
  static constexpr UINT kEndMessage = WM_USER + 257;   // 1281

  explicit CWinPingDlg(PingWindowServices services);
  ~CWinPingDlg();

  // Runs the window modally on the calling thread (the UI thread).
  INT_PTR DoModal(HWND owner);

  bool running() const { return m_running; }
  const std::vector<PingLine>& rowKinds() const { return m_rowKinds; }

 private:
  class Report;
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInit(HWND window);
  void OnStart();
  bool StartRun();
  void OnStop();
  void OnClose();
  void OnContinue();
  void OnLine(PingLine kind, const std::string& text);
  void OnEnd(int result);
  void ShowRunning(bool running);
  void EndScan();
  void AddRow(PingLine kind, const std::string& text);
  void SaveHosts();
  RECT AnimationLine() const;
  void Paint(HDC dc) const;
  std::string HostText() const;
  void SetHostText(const std::string& text);

  PingWindowServices m_services;
  HWND m_window = nullptr;
  HIMAGELIST m_rowIcons = nullptr;
  std::vector<PingLine> m_rowKinds;
  bool m_running = false;
  bool m_closePending = false;
  PingAnimation m_animation;
  PingScan m_scan;  // the range scan
  std::unique_ptr<Report> m_report;       // the worker reports here
  std::unique_ptr<CPingThread> m_thread;  // joined first when the window goes
};

}  // namespace tarvox::win32

#pragma once

#include <QPixmap>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/login/hosts.h"
#include "frontend/qt/kit/rdialog.h"
#include "frontend/shared/pingrules.h"
#include "net/pingthread.h"

class QLabel;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace tarvox {

class CAutoComplete;
class CProcess;
class CRButton;

// ---- The window -------------------------------------------------------------------


// The ping tool (dialog 302): a host, a size and a count; every line of the
// run goes into the list with its icon.
//
// Threads: the window and everything it does run on the UI thread; its worker
// (CPingThread) runs the pings and hands back each line and the end as queued
// calls, reading only the stop value. The worker is joined before anything
// it uses goes away, and the window never closes while a run is active: a
// close then asks the run to stop and waits for its end.
class CWinPingDlg : public CRDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 302;
  // Control ids.
  static constexpr int kStart = 2003;
  static constexpr int kIconNear = 2004;
  static constexpr int kIconFar = 2005;
  static constexpr int kContinue = 2008;
  static constexpr int kStop = 2009;
  static constexpr int kClose = 2;
  static constexpr int kAnimationTimer = 4097;
  static constexpr int kAnimationMs = 100;
  // Initial field values.
  static constexpr int kDefaultSize = 32;
  static constexpr int kDefaultCount = 10;

  explicit CWinPingDlg(PingWindowServices services, QWidget* parent = nullptr);
  ~CWinPingDlg() override;

  CAutoComplete* hostBox() const { return m_host; }
  QSpinBox* sizeBox() const { return m_size; }
  QSpinBox* countBox() const { return m_count; }
  QTreeWidget* resultList() const { return m_list; }
  CRButton* button(int id) const;

  bool running() const { return m_running; }
  bool closePending() const { return m_closePending; }
  bool scanning() const { return m_scan.active; }
  int stopValue() const;
  PingAnimation animation() const { return m_animation; }
  // Line kind of each list row, in order.
  std::vector<PingLine> rowKinds() const;

 protected:
  void reject() override;
  void paintClientArea(QPainter& painter) override;

 private:
  class Report;

  void OnStart();
  bool StartRun();
  void OnStop();
  void OnClose();
  void OnContinue();
  void OnPingLine(PingLine kind, const QString& text);
  void OnPingEnd(int result);
  void OnAnimationTick();
  void ShowRunning(bool running);
  void EndScan();
  void AddRow(PingLine kind, const QString& text);
  void Warn(const QString& text);
  void SaveHosts();
  QRect animationLine() const;

  PingWindowServices m_services;
  CAutoComplete* m_host;
  QSpinBox* m_size;
  QSpinBox* m_count;
  QTreeWidget* m_list;
  QLabel* m_iconNear;
  QLabel* m_iconFar;
  CRButton* m_start;
  CRButton* m_stop;
  CRButton* m_continue;
  CRButton* m_close;
  QTimer* m_timer;
  std::array<QPixmap, 4> m_rowIcons;
  std::vector<PingLine> m_rowKinds;

  bool m_running = false;
  bool m_closePending = false;
  PingAnimation m_animation;
  PingScan m_scan;  // the range scan

  std::unique_ptr<Report> m_report;       // the worker reports here
  std::unique_ptr<CPingThread> m_thread;  // joined first when the window goes
};

// The ping window of the main window: the roles and the resolver's fallback
// from its engine, the remembered hosts in its application profile.
std::unique_ptr<CWinPingDlg> MakePingWindow(CProcess& engine, const std::string& profileIni,
                                            QWidget* parent);

}  // namespace tarvox

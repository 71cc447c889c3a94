#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/diagnosis/diagnosis.h"
#include "engine/diagnosis/repair.h"
#include "frontend/qt/kit/rdialog.h"
#include "frontend/shared/detectwindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace tarvox {

class CRButton;
class CTarvoxAssistDlg;
class Platform;


// The fault-detection window (dialog 301): the start button, the result
// panel and the four repair buttons.
//
// Threads: widgets only on the UI thread. The diagnosis worker reports
// through queued calls to this window (dropped once it is gone); the
// diagnosis, and with it the worker, ends before any widget goes.
class CDetectDlg : public CRDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 301;
  static constexpr int kStart = 1;
  static constexpr int kAutoSetIp = 1042;
  static constexpr int kResetNetwork = 1090;
  static constexpr int kCloseRandomMac = 1092;
  static constexpr int kResetBinding = 1093;
  static constexpr int kConclusion = 1073;

  explicit CDetectDlg(DetectWindowServices services, QWidget* parent = nullptr);
  ~CDetectDlg() override;

  CRButton* button(int id) const;
  // Edits, check boxes and combo boxes by control id.
  QLineEdit* edit(int id) const;
  QCheckBox* check(int id) const;
  QComboBox* combo(int id) const;
  QPlainTextEdit* conclusion() const { return m_conclusion; }
  Diagnosis* diagnosis() const { return m_diagnosis.get(); }

  void OnStart();
  void ShowDetectResult();
  void OnAutoSetIp();
  void OnResetNetwork();
  void OnCloseRandomMac();
  void OnResetBinding();

 signals:
  // A diagnosis has been shown (tests wait for it).
  void resultShown();
  // A repair script's run is over and its outcome is being shown.
  void scriptDone(const QString& outcome);

 private:
  class FrontEnd;
  void RunScript(RepairScript script);
  void ShowScriptOutcome(const std::string& program, const ProgramRun& run);

  DetectWindowServices m_services;
  std::vector<std::pair<int, QLineEdit*>> m_edits;
  std::vector<std::pair<int, QCheckBox*>> m_checks;
  std::vector<std::pair<int, QComboBox*>> m_combos;
  QPlainTextEdit* m_conclusion = nullptr;
  std::vector<std::pair<int, CRButton*>> m_buttons;
  std::mutex m_authLogMutex;
  std::vector<std::string> m_authLog;
  std::unique_ptr<FrontEnd> m_frontEnd;
  // Repair scripts run on workers of their own; closing stops the waits.
  std::atomic<bool> m_closing{false};
  std::vector<std::thread> m_scriptRuns;
  // Declared last: destroyed first, while everything it reports to lives.
  std::unique_ptr<Diagnosis> m_diagnosis;
};

// The main window's fault-detection window.
std::unique_ptr<CDetectDlg> MakeDetectWindow(CTarvoxAssistDlg& owner, Platform& platform,
                                             const std::string& programDir);

}  // namespace tarvox

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "frontend/qt/kit/rdialog.h"
#include "frontend/qt/settings/parameterpage.h"

class QTabWidget;

namespace tarvox {

class CRButton;
class CTarvoxAssistDlg;

// The settings window (dialog 132, "认证设置"): a tab control that holds no
// tabs, with the settings page laid on its area, and OK and Cancel. OK saves
// the page; the window closes only once the settings are in the file, and
// then calls `saved` so that the owner applies what the page itself does not.
class CConfigDlg : public CRDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 132;
  static constexpr int kTab = 1012;
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;

  CConfigDlg(std::string configIni, ParameterEffects effects, std::function<void()> saved,
             QWidget* parent = nullptr);

  CParameterPage* page() const { return m_page; }
  QTabWidget* tabControl() const { return m_tab; }
  CRButton* button(int id) const;

 private:
  void OnOK();

  std::function<void()> m_saved;
  QTabWidget* m_tab;
  CParameterPage* m_page;
  CRButton* m_ok;
  CRButton* m_cancel;
};

// The settings window of the main window: the session start through its
// platform, the PortalAuth flag and the settings read back by the window.
std::unique_ptr<CConfigDlg> MakeSettingsDialog(CTarvoxAssistDlg& owner,
                                               const std::string& configIni, Shell* shell);

}  // namespace tarvox

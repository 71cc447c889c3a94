/*
 * Builds the settings window: an empty tab control with the parameter page laid over it, and OK
 * and Cancel centred beneath. OK asks the page to save. The window stays open when the page
 * refuses or the write fails; otherwise it shows the success box only for a plain save, runs the
 * saved callback and accepts. Cancel, the window's reject and Escape inside the page all end in
 * reject. MakeSettingsDialog wires the page's effects and the saved callback to the owning main
 * window.
 */
#include "frontend/qt/settings/settingsdialog.h"

#include <QTabWidget>

#include "core/stringtable.h"
#include "engine/login/traylook.h"
#include "frontend/qt/controls.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/uitext.h"
#include "frontend/qt/mainwindow/tarvoxassistdlg.h"
#include "frontend/qt/windowresources.h"

namespace tarvox {
namespace {


// Layout of the client area.
constexpr QRect kTabRect(10, 10, 376, 250);
// The page covers the tab control's area but for its edges.
constexpr int kPageInsetLeft = 1;
// The page rect is the tab rect shrunk by 1 px on the left, 3 px on the right and 2 px at the
// bottom: from (10, 10, 376, 250) to (11, 10, 372, 248).
constexpr int kPageInsetRight = 3;
constexpr int kPageInsetBottom = 2;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 30;
// QRect::bottom() is top + height - 1 = 259, so the buttons start at 273.
constexpr int kButtonTop = kTabRect.bottom() + 14;
// right() is 385, giving a client width of 396.
constexpr int kClientWidth = kTabRect.right() + 11;
// 273 + 30 + 12 = 315 px tall.
constexpr int kClientHeight = kButtonTop + kButtonHeight + 12;

}  // namespace

CConfigDlg::CConfigDlg(std::string configIni, ParameterEffects effects, std::function<void()> saved,
                       QWidget* parent)
    : CRDialog(IDD, parent), m_saved(std::move(saved)) {
  setWindowTitle(UiText("TarvoxAssist", "认证设置"));
  setWindowIcon(WindowIcon(kIconMain));
  setButtonGroup(ButtonLook::First, {kOk});
  setButtonGroup(ButtonLook::Second, {kCancel});
  QWidget* client = clientArea();

  m_tab = new QTabWidget(client);
  m_tab->setObjectName(QString::number(kTab));
  m_tab->setGeometry(kTabRect);

  // The page gets a non-null parent here, so its constructor turns it into a plain child widget
  // instead of a window.
  m_page = new CParameterPage(std::move(configIni), std::move(effects), client);
  m_page->setGeometry(kTabRect.adjusted(kPageInsetLeft, 0, -kPageInsetRight, -kPageInsetBottom));
  // Escape inside the page arrives as cancelled and closes this whole dialog.
  connect(m_page, &CParameterPage::cancelled, this, &CConfigDlg::reject);

  // With middle = 198, OK spans x 98 to 188 and Cancel spans 208 to 298, 20 px apart around the
  // centre.
  const int middle = kClientWidth / 2;
  m_ok = MakeButton(kOk, TARVOX_TEXT("TarvoxAssist", "确定"),
                    QRect(middle - kButtonWidth - 10, kButtonTop, kButtonWidth, kButtonHeight),
                    client);
  m_cancel = MakeButton(kCancel, TARVOX_TEXT("TarvoxAssist", "取消"),
                        QRect(middle + 10, kButtonTop, kButtonWidth, kButtonHeight), client);
  m_ok->setDefault(true);
  connect(m_ok, &QPushButton::clicked, this, &CConfigDlg::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &CConfigDlg::reject);

  // The outer size adds a border on each side, the title band on top and one border below the
  // client area; setFixedSize then freezes it.
  resize(kClientWidth + 2 * kBorderWidth, kTitleBandHeight + kClientHeight + kBorderWidth);
  setFixedSize(size());
  m_page->show();
  m_page->setFocus();
}

// Only the two button ids map to buttons; any other id gives nullptr.
CRButton* CConfigDlg::button(int id) const {
  if (id == kOk) return m_ok;
  if (id == kCancel) return m_cancel;
  return nullptr;
}

void CConfigDlg::OnOK() {
  const std::optional<ParameterSave> result = m_page->Save();
  // A refused save or WriteFailed leaves the window open; any warning has already been shown by
  // the page.
  if (!result || *result == ParameterSave::WriteFailed) return;
  // A session start that did not follow has been reported already; the
  // success box would contradict it.
  if (*result == ParameterSave::Saved) {
    ShowRMessageBox(QString::fromStdString(LoadStringById(StringId::SaveOk)), kMbIconWarning, this);
  }
  // Also runs for AutoRunFailed, so the owner reapplies the settings whenever they reached the
  // file.
  if (m_saved) m_saved();
  accept();
}

// Both lambdas capture owner by reference, so they are valid only while the main window lives.
std::unique_ptr<CConfigDlg> MakeSettingsDialog(CTarvoxAssistDlg& owner,
                                               const std::string& configIni, Shell* shell) {
  ParameterEffects effects;
  // The shell also serves as the auto-run source; a null shell leaves the page without a live
  // auto-run state.
  effects.autoRun = shell;
  effects.portalAuth = [&owner](bool on) { owner.SetPortalAuth(on); };
  return std::make_unique<CConfigDlg>(
      configIni, std::move(effects), [&owner] { owner.ApplySavedSettings(); }, &owner);
}

}  // namespace tarvox

// The main window's lists and selections: accounts, service types, game-line
// exits and adapters, and what the engine asks of the window.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "core/log.h"
#include "core/secureerase.h"
#include "core/stringtable.h"
#include "engine/login/adapterlist.h"
#include "engine/login/netglue.h"
#include "engine/session/windowglue.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/urlopener.h"
#include "frontend/qt/mainwindow/tarvoxassistdlg.h"

namespace tarvox {

// Copies the widgets into one FormValues on the UI thread. Worker threads read only that copy
// through m_form. A list not yet built leaves its has-flag false, and no adapter selection gives
// an empty label.
void CTarvoxAssistDlg::syncForm() {
  FormValues f;
  f.account = m_account->text().toStdString();
  f.password = m_password->text().toStdString();
  f.savePwd = m_savePwd->isChecked();
  f.passwordFromOutside = m_passwordFromOutside;
  if (m_pServiceList) {
    f.hasServiceList = true;
    f.serviceIndex = m_service->currentIndex();
    f.serviceText = m_pServiceList->GetString(f.serviceIndex);
  }
  if (m_pGameFilterList) {
    f.hasGameFilterList = true;
    f.gameFilterIndex = m_gameFilter->currentIndex();
    f.gameFilterId = m_pGameFilterList->GetString(f.gameFilterIndex);
  }
  if (m_pAdapterList) {
    f.hasAdapterList = true;
    f.adapterIndex = m_adapter->currentIndex();
    f.adapterName = m_pAdapterList->GetString(f.adapterIndex);
    f.adapterLabel = f.adapterIndex >= 0 ? m_adapter->itemText(f.adapterIndex).toStdString() : "";
  }
  m_form.Set(std::move(f));
}

// The password is copied into its field and then erased from the Account, and the form is synced
// so m_form matches the widgets.
void CTarvoxAssistDlg::InitAccountList() {
  Account a = AccountAtStart(m_config, m_settings.savePwd, *m_services.credentials,
                             m_services.deploy, m_services.passwordOverride, m_passwordFromOutside);
  m_account->setText(QString::fromStdString(a.userName));
  m_password->setText(QString::fromStdString(a.password));
  SecureErase(a.password);
  m_savePwd->setChecked(m_settings.savePwd);
  syncForm();
}

void CTarvoxAssistDlg::InitServiceList() {
  WriteLog(0, kLogInfo, "MainDialog InitServiceList..");
  // Signals stay blocked while the list is rebuilt, so clearing and filling do not fire selection
  // handlers.
  const QSignalBlocker block(m_service);
  m_service->clear();
  m_pServiceList = std::make_unique<StringList>();
  for (const char* name : kServiceNames) {
    m_pServiceList->Append(name);
    m_service->addItem(QString::fromUtf8(name));
  }
  WriteLog(0, kLogInfo, "InitServiceList() read default service type.");
  const std::string saved =
      m_config.GetString(kParameters, "DefaultService", "", kDefaultServiceSize);
  // A saved service that is not in the list falls back to the first entry, and that entry's type
  // is handed to the engine.
  int index = m_pServiceList->Find(saved);
  if (index < 0) index = 0;
  m_service->setCurrentIndex(index);
  m_Process->SetServiceType(ServiceTypeOf(m_pServiceList->GetString(index)));
  syncForm();
  WriteLog(0, kLogInfo, "InitServiceList() END.");
}

void CTarvoxAssistDlg::InitGameFilterList(const std::vector<GameExit>& exits) {
  WriteLog(0, kLogInfo, "MainDialog InitGameFilterList..");
  const QSignalBlocker block(m_gameFilter);
  m_gameFilter->clear();
  m_pGameFilterList = std::make_unique<StringList>();
  m_gameExits = exits;
  // The list keeps each exit's full id, while the combo shows the name cut to kGameFilterNameMax.
  // The engine gets the id cut to kGameFilterMax.
  for (const GameExit& e : exits) {
    m_pGameFilterList->Append(e.id);
    m_gameFilter->addItem(QString::fromStdString(CutText(e.name, kGameFilterNameMax)));
  }
  WriteLog(0, kLogInfo, "InitGameFilterList() read default game filter.");
  // The default exit is chosen by id; an unknown or empty default selects the first exit.
  int index = m_pGameFilterList->Find(defaultGameFilter());
  if (index < 0) index = 0;
  m_gameFilter->setCurrentIndex(index);
  m_Process->SetGameFilter(CutText(m_pGameFilterList->GetString(index), kGameFilterMax));
  syncForm();
  WriteLog(0, kLogInfo, "InitGameFilterList() END.");
}

std::string CTarvoxAssistDlg::defaultGameFilter() const {
  // m_shared guards the fields that worker threads also read and write.
  std::scoped_lock lock(m_shared);
  return m_defaultGameFilter;
}

AdapterListResult CTarvoxAssistDlg::readAdapters() {
  return ReadAdapterList(*m_services.platform, m_config);
}

void CTarvoxAssistDlg::showAdapterList(const AdapterListResult& list) {
  const QSignalBlocker block(m_adapter);
  m_adapter->clear();
  m_pAdapterList = std::make_unique<StringList>();
  for (const AdapterEntry& e : list.entries) {
    m_pAdapterList->Append(e.name);
    m_adapter->addItem(QString::fromStdString(e.display));
  }
  // A negative selection leaves the combo on whatever the rebuild selected.
  if (list.selected >= 0) m_adapter->setCurrentIndex(list.selected);
  syncForm();
}

// Returns false only when no adapter is selected. A selected adapter that is not usable, or an
// address lookup that fails, still returns true; the failure is only logged. skipAddress leaves
// the lookup out.
bool CTarvoxAssistDlg::InitAdapterList(bool skipAddress) {
  static constexpr char kName[] = "CTarvoxAssistDlg::InitAdapterList";
  WriteLog(0, kLogInfo, "MainDialog InitAdapterList..");
  const AdapterListResult list = readAdapters();
  showAdapterList(list);
  if (list.selected < 0) return false;
  const AdapterEntry* e = UsableAdapter(list, kName);
  if (e == nullptr) return true;
  applyAdapter(e->name, e->display);
  if (!skipAddress) {
    if (m_Process->getAddress()) {
      WriteLog(0, kLogInfo, "InitAdapterList() END.");
    } else {
      WriteLog(0, kLogError, "%s: adapter '%s' getAddress failed.", kName, e->display.c_str());
    }
  }
  return true;
}

// Runs on a worker thread: m_form and the engine are updated at once, while the widgets are
// rebuilt later on the UI thread, and not at all after shutdown.
void CTarvoxAssistDlg::adoptAdapters(const AdapterListResult& list) {
  m_form.Set(WithAdapterList(m_form.Get(), list));
  if (const AdapterEntry* e = UsableAdapter(list, "CTarvoxAssistDlg::InitAdapterList")) {
    applyAdapter(e->name, e->display);
  }
  QMetaObject::invokeMethod(
      this,
      [this, list] {
        if (!m_shutDown) showAdapterList(list);
      },
      Qt::QueuedConnection);
}

void CTarvoxAssistDlg::applyAdapter(const std::string& name, const std::string& label) {
  HandAdapterToEngine(*m_Process, name, label);
  std::scoped_lock lock(m_shared);
  m_adapterNameCopy = CutText(name, kAdapterNameKept);
}

// The game filter is handed over only once the service is accepted, and its own result does not
// change the return value.
bool CTarvoxAssistDlg::GetService() {
  if (!HandServiceToEngine(*m_Process, m_form.Get())) return false;
  GetGameFilter();
  return true;
}

bool CTarvoxAssistDlg::GetGameFilter() { return HandGameFilterToEngine(*m_Process, m_form.Get()); }

bool CTarvoxAssistDlg::GetAdapter() {
  const FormValues f = m_form.Get();
  if (!HandAdapterToEngine(*m_Process, f)) return false;
  std::scoped_lock lock(m_shared);
  m_adapterNameCopy = CutText(f.adapterName, kAdapterNameKept);
  return true;
}

void CTarvoxAssistDlg::saveSelect(const FormValues& f) {
  std::string gameFilterKey;
  {
    std::scoped_lock lock(m_shared);
    // Before the game line's exits are known there is no selection to save:
    // the exit saved earlier stays, so it is selected once the list exists.
    if (f.hasGameFilterList)
      m_defaultGameFilter = CutText(f.gameFilterId, kDefaultGameFilterSize - 1);
    // Copied under the lock and saved after it is released, so the save does not hold m_shared.
    gameFilterKey = m_defaultGameFilter;
  }
  SaveFormSelections(m_config, *m_services.credentials, f, gameFilterKey);
}

// ---- LoginFrontEnd: called on the controller's worker threads ----

bool CTarvoxAssistDlg::HandSelectionsToEngine() {
  // Only the adapter's result counts; a refused service is not reported.
  GetService();
  return GetAdapter();
}

void CTarvoxAssistDlg::SaveSelections() { saveSelect(m_form.Get()); }

bool CTarvoxAssistDlg::ReloadAdapters() {
  const AdapterListResult list = readAdapters();
  adoptAdapters(list);
  // True when at least one adapter was found.
  return !list.entries.empty();
}

void CTarvoxAssistDlg::ApplyChangedSettings() {
  // Settings are re-read on the UI thread, whichever thread asked.
  QMetaObject::invokeMethod(
      this, [this] { ReadConfigAndApply(); }, Qt::QueuedConnection);
}

void CTarvoxAssistDlg::Warn(StringId text) {
  AskRMessageBox(LoadStringById(text), kMbIconWarning, nullptr);
}

// ---- EngineUi: called on engine threads ----

bool CTarvoxAssistDlg::GetAccount(std::string& userName, std::string& password) {
  // A form that AccountFromForm refuses hands nothing to the engine. A changed user name is noted
  // under the lock, and only then are the links rebuilt, on the UI thread.
  if (!AccountFromForm(m_form.Get(), userName, password)) return false;
  bool differs = false;
  {
    std::scoped_lock lock(m_shared);
    differs = m_engineUserName != userName;
    m_engineUserName = userName;
  }
  m_Process->SetAccount(userName, password);
  if (differs)
    QMetaObject::invokeMethod(
        this, [this] { UpdateLinks(); }, Qt::QueuedConnection);
  WriteLog(0, kLogInfo, "m_userName=%s", userName.c_str());
  WriteLog(0, kLogInfo, "m_password=<hidden>");
  return true;
}

void CTarvoxAssistDlg::Ask(PromptKind kind, const std::string& text,
                           std::function<void(bool)> answer) {
  // The answer may come after the window has gone; then nobody is told.
  QPointer<CTarvoxAssistDlg> self(this);
  // Being put offline is a warning; the other questions offer something.
  const int icon = kind == PromptKind::Offline ? kMbIconWarning : kMbIconQuestion;
  // The answer is true only for OK, and it is dropped if the window is gone or closing.
  AskRMessageBox(text, kMbOkCancel | icon, [self, answer = std::move(answer)](int result) {
    if (self && !self->m_closing.load() && answer) answer(result == kIdOk);
  });
}

void CTarvoxAssistDlg::OpenUrl(const std::string& url) {
  // Queued to the UI thread; OpenLinkUrl then refuses any scheme other than http or https.
  QMetaObject::invokeMethod(
      this, [url] { OpenLinkUrl(QString::fromStdString(url)); }, Qt::QueuedConnection);
}

std::string CTarvoxAssistDlg::RechargeUrl() {
  std::scoped_lock lock(m_shared);
  return m_rechargeUrl;
}

void CTarvoxAssistDlg::SetHomeLink(const std::string& url) {
  QMetaObject::invokeMethod(
      this, [this, url] { m_linkUrl = QString::fromStdString(url); }, Qt::QueuedConnection);
}

void CTarvoxAssistDlg::GameConfigReload() {
  // The controller's flag is set from the calling thread, while the timer is woken on the UI
  // thread.
  m_controller->SetGameConfigNeeded();
  QMetaObject::invokeMethod(
      this, [this] { wakeTimer(kTimerGameConfig); }, Qt::QueuedConnection);
}

// Uses the IP address from the engine's current snapshot.
void CTarvoxAssistDlg::LocateAccessPoint() { QueryApLocation(m_Process->Snapshot().address.ip); }

}  // namespace tarvox

// The main window's lists and selections: accounts, service types, game-line
// exits and adapters, and what the engine and the controller ask of the form.
#include <windows.h>

#include <commctrl.h>

#include "core/log.h"
#include "core/secureerase.h"
#include "core/windows/widetext.h"
#include "engine/login/adapterlist.h"
#include "engine/login/netglue.h"
#include "engine/session/windowglue.h"
#include "frontend/win32/mainwindow/mainwindow.h"
#include "frontend/win32/mainwindow/resource.h"

namespace tarvox::win32 {
// ---- Controls ----

std::string MainWindow::ControlText(int id) const {
  // Returns an empty string when the control is missing. The text is read into a wide buffer,
  // narrowed for the caller, and then the wide copy is wiped, because this also reads the password
  // field.
  const HWND control = Item(id);
  if (control == nullptr) return {};
  // The buffer is one longer than the text because GetWindowTextW counts the terminating null in
  // its size. For "abc" the length is 3, the buffer 4, the copied count 3, and the string is
  // trimmed back to 3.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  const int n = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  // A failed or empty read returns 0 here, which leaves an empty string rather than a buffer of
  // nulls.
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  std::string out = Narrow(text);
  SecureEraseBytes(text.data(), text.size() * sizeof(wchar_t));
  return out;
}

void MainWindow::SetControlText(int id, const std::string& text) {
  // Wide copies of text that may be the password are wiped as soon as the control has taken them.
  std::wstring wide = Widen(text);
  SetWindowTextW(Item(id), wide.c_str());
  SecureEraseBytes(wide.data(), wide.size() * sizeof(wchar_t));
}

void MainWindow::FillList(int id, const std::vector<std::string>& lines, int selected) {
  const HWND list = Item(id);
  // The list is cleared, then the lines are added in order, so combo position i always matches
  // lines[i] and the StringList entry appended at the same position. A selected value of -1 leaves
  // nothing selected.
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const std::string& line : lines)
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(line).c_str()));
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int MainWindow::ListSelection(int id) const {
  // When nothing is selected, CB_GETCURSEL answers CB_ERR (-1), and that value is passed on as it
  // is.
  return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0));
}

void MainWindow::SyncForm() {
  // The form is read from the controls in one go and stored with m_form.Set. SaveSelections,
  // HandSelectionsToEngine and GetAccount read only that snapshot, so every change to a list must
  // be followed by a call to this method.
  FormValues f;
  f.account = ControlText(IDC_ACCOUNT);
  f.password = ControlText(IDC_PASSWORD);
  f.savePwd = IsDlgButtonChecked(m_window, IDC_SAVE_PWD) == BST_CHECKED;
  f.passwordFromOutside = m_passwordFromOutside;
  // A list takes part only once its StringList exists. The stored value is the StringList entry at
  // the selected position (a service name, exit id or adapter name), not the text the combo shows.
  if (m_serviceList) {
    f.hasServiceList = true;
    f.serviceIndex = ListSelection(IDC_SERVICE);
    f.serviceText = m_serviceList->GetString(f.serviceIndex);
  }
  if (m_gameFilterList) {
    f.hasGameFilterList = true;
    f.gameFilterIndex = ListSelection(IDC_GAME_FILTER);
    f.gameFilterId = m_gameFilterList->GetString(f.gameFilterIndex);
  }
  if (m_adapterList) {
    f.hasAdapterList = true;
    f.adapterIndex = ListSelection(IDC_ADAPTER);
    f.adapterName = m_adapterList->GetString(f.adapterIndex);
    // The shown label (the adapter's display text) is read only when there is a selection, since
    // CB_GETLBTEXT needs a valid index.
    if (f.adapterIndex >= 0) {
      const HWND list = Item(IDC_ADAPTER);
      const auto index = static_cast<WPARAM>(f.adapterIndex);
      std::wstring label(static_cast<size_t>(SendMessageW(list, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
      const auto n = SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(label.data()));
      label.resize(static_cast<size_t>(n > 0 ? n : 0));
      f.adapterLabel = Narrow(label);
    }
  }
  m_form.Set(std::move(f));
}

// ---- Lists ----

void MainWindow::InitAccountList() {
  Account a = AccountAtStart(m_config, m_settings.savePwd, *m_services.credentials,
                             m_services.deploy, m_services.passwordOverride, m_passwordFromOutside);
  // The flag is held across the two SetControlText calls so that the line below can undo any
  // change those calls cause to it.
  const bool fromOutside = m_passwordFromOutside;
  SetControlText(IDC_ACCOUNT, a.userName);
  SetControlText(IDC_PASSWORD, a.password);
  // Filling the field is no typing of the user's.
  m_passwordFromOutside = fromOutside;
  // The local copy is wiped once the control holds the password.
  SecureErase(a.password);
  CheckDlgButton(m_window, IDC_SAVE_PWD, m_settings.savePwd ? BST_CHECKED : BST_UNCHECKED);
  SyncForm();
}

void MainWindow::InitServiceList() {
  WriteLog(0, kLogInfo, "MainDialog InitServiceList..");
  // The StringList and the combo lines are filled from the same kServiceNames loop, so their
  // indexes stay equal.
  m_serviceList = std::make_unique<StringList>();
  std::vector<std::string> lines;
  for (const char* name : kServiceNames) {
    m_serviceList->Append(name);
    lines.emplace_back(name);
  }
  WriteLog(0, kLogInfo, "InitServiceList() read default service type.");
  const std::string saved = m_config.GetString(kParameters, "DefaultService", "", kDefaultServiceSize);
  int index = m_serviceList->Find(saved);
  // A saved name that is empty or no longer in the list falls back to the first service.
  if (index < 0) index = 0;
  FillList(IDC_SERVICE, lines, index);
  // The engine is told the service type before the form snapshot is taken, so both agree on the
  // selection.
  m_process->SetServiceType(ServiceTypeOf(m_serviceList->GetString(index)));
  SyncForm();
  WriteLog(0, kLogInfo, "InitServiceList() END.");
}

void MainWindow::InitGameFilterList(const std::vector<GameExit>& exits) {
  WriteLog(0, kLogInfo, "MainDialog InitGameFilterList..");
  // The StringList keeps each exit's id while the combo shows its name cut to kGameFilterNameMax.
  // The engine gets the id cut to kGameFilterMax.
  m_gameFilterList = std::make_unique<StringList>();
  std::vector<std::string> lines;
  for (const GameExit& e : exits) {
    m_gameFilterList->Append(e.id);
    lines.push_back(CutText(e.name, kGameFilterNameMax));
  }
  WriteLog(0, kLogInfo, "InitGameFilterList() read default game filter.");
  int index = m_gameFilterList->Find(DefaultGameFilter());
  // A saved exit that is not among the current exits falls back to the first entry.
  if (index < 0) index = 0;
  FillList(IDC_GAME_FILTER, lines, index);
  m_process->SetGameFilter(CutText(m_gameFilterList->GetString(index), kGameFilterMax));
  SyncForm();
  WriteLog(0, kLogInfo, "InitGameFilterList() END.");
}

std::string MainWindow::DefaultGameFilter() const {
  // The lock is taken because SaveSelect writes this value.
  std::scoped_lock lock(m_shared);
  return m_defaultGameFilter;
}

AdapterListResult MainWindow::ReadAdapters() {
  return ReadAdapterList(*m_services.platform, m_config);
}

void MainWindow::ShowAdapterList(const AdapterListResult& list) {
  // The StringList is replaced by a new one, so indexes from an earlier adapter list no longer
  // apply after this call.
  m_adapterList = std::make_unique<StringList>();
  std::vector<std::string> lines;
  for (const AdapterEntry& e : list.entries) {
    m_adapterList->Append(e.name);
    lines.push_back(e.display);
  }
  FillList(IDC_ADAPTER, lines, list.selected);
  SyncForm();
}

bool MainWindow::InitAdapterList(bool skipAddress) {
  static constexpr char kName[] = "CTarvoxAssistDlg::InitAdapterList";
  WriteLog(0, kLogInfo, "MainDialog InitAdapterList..");
  const AdapterListResult list = ReadAdapters();
  ShowAdapterList(list);
  // Returns false only when the read chose no adapter. If it chose one but none is usable, the
  // result is still true and nothing is handed to the engine.
  if (list.selected < 0) return false;
  const AdapterEntry* e = UsableAdapter(list, kName);
  if (e == nullptr) return true;
  HandAdapterToEngine(*m_process, e->name, e->display);
  // When skipAddress is false, the engine is asked for the adapter's address and the outcome is
  // only logged. The return value does not depend on it.
  if (!skipAddress) {
    if (m_process->getAddress()) {
      WriteLog(0, kLogInfo, "InitAdapterList() END.");
    } else {
      WriteLog(0, kLogError, "%s: adapter '%s' getAddress failed.", kName, e->display.c_str());
    }
  }
  return true;
}

void MainWindow::AdoptAdapters(const AdapterListResult& list) {
  // The form snapshot takes the new adapters at once. The controls are refilled later through
  // RunOnUi, which holds its own copy of the list, and that refill then syncs the form again from
  // the controls.
  m_form.Set(WithAdapterList(m_form.Get(), list));
  if (const AdapterEntry* e = UsableAdapter(list, "CTarvoxAssistDlg::InitAdapterList"))
    HandAdapterToEngine(*m_process, e->name, e->display);
  RunOnUi([this, list] { ShowAdapterList(list); });
}

void MainWindow::SaveSelect(const FormValues& f) {
  std::string gameFilterKey;
  {
    std::scoped_lock lock(m_shared);
    // Before the game line's exits are known there is no selection to save:
    // the exit saved earlier stays.
    if (f.hasGameFilterList) m_defaultGameFilter = CutText(f.gameFilterId, kDefaultGameFilterSize - 1);
    gameFilterKey = m_defaultGameFilter;
  }
  // The save uses the copy taken under the lock, so the lock is not held while the settings are
  // written.
  SaveFormSelections(m_config, *m_services.credentials, f, gameFilterKey);
}

bool MainWindow::HandSelectionsToEngine() {
  const FormValues f = m_form.Get();
  // The game filter is handed over only if the service handover succeeds. The result reports the
  // adapter handover alone.
  if (HandServiceToEngine(*m_process, f)) HandGameFilterToEngine(*m_process, f);
  return HandAdapterToEngine(*m_process, f);
}

void MainWindow::SaveSelections() { SaveSelect(m_form.Get()); }

bool MainWindow::ReloadAdapters() {
  const AdapterListResult list = ReadAdapters();
  AdoptAdapters(list);
  // Reports whether any adapter was found. The adapters are adopted even when the list is empty.
  return !list.entries.empty();
}

void MainWindow::ApplyChangedSettings() {
  // The settings are re-read on the UI thread, whichever thread calls this.
  RunOnUi([this] { ReadConfigAndApply(); });
}

void MainWindow::LocateAccessPoint() { QueryApLocation(m_process->Snapshot().address.ip); }

// ---- EngineUi: engine threads ----

bool MainWindow::GetAccount(std::string& userName, std::string& password) {
  // Called on engine threads, so the account comes from the form snapshot and not from the
  // controls. Returns false when the snapshot yields no account.
  if (!AccountFromForm(m_form.Get(), userName, password)) return false;
  bool differs = false;
  {
    std::scoped_lock lock(m_shared);
    // The links include the engine's user name (see ShowLinks), so they are rebuilt on the UI
    // thread only when the name has changed.
    differs = m_engineUserName != userName;
    m_engineUserName = userName;
  }
  m_process->SetAccount(userName, password);
  if (differs) RunOnUi([this] { UpdateLinks(); });
  WriteLog(0, kLogInfo, "m_userName=%s", userName.c_str());
  WriteLog(0, kLogInfo, "m_password=<hidden>");
  return true;
}

}  // namespace tarvox::win32

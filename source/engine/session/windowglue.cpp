/*
 * Carries configuration and login-form values between the main window and the CProcess engine,
 * without keeping any state of its own. At start, ReadSettingsIntoEngine, AccountAtStart and
 * HandSystemNameToEngine seed the engine and the form, and ReadAdapterList builds the adapter
 * table with its chosen entry. UsableAdapter and WithAdapterList then turn that choice into engine
 * input or into a FormValues copy. Later, the Hand*ToEngine functions and AccountFromForm read a
 * FormValues snapshot, and SaveFormSelections stores it. Each function works only on the objects
 * it is passed, so the engine object is the one target they share.
 */
#include "engine/session/windowglue.h"

#include "core/log.h"
#include "core/secureerase.h"
#include "core/stringtable.h"

namespace tarvox {
namespace {

// Longest terminal model (the system description in quotes).
constexpr size_t kStaModelQuoted = 254;

}  // namespace

Settings ReadSettingsIntoEngine(CProcess& process, const IniFile& config,
                                const DeploySettings& deploy) {
  // ReadConfig does the parsing; only autoMin, the cloud mode and the wired auth mode go to the
  // engine here, and the full Settings go back to the caller.
  Settings settings = ReadConfig(config, deploy);
  process.SetAutoMin(settings.cert.autoMin);
  process.SetCloudMode(settings.cloudMode);
  process.SetWiredAuthMode(settings.wiredAuthMode);
  return settings;
}

Account AccountAtStart(IniFile& config, bool savePwd, CredentialStore& credentials,
                       const DeploySettings& deploy, std::optional<std::string>& outside,
                       bool& fromOutside) {
  Account a = InitAccountList(config, savePwd, credentials, deploy);
  // An engaged but empty outside password does not replace the stored one, and fromOutside keeps
  // whatever value the caller gave it.
  if (outside && !outside->empty()) {
    a.password = *outside;
    fromOutside = true;
  }
  // Wiped and reset whenever it is engaged, even when empty, so the caller's copy never outlives
  // this call.
  if (outside) {
    SecureErase(*outside);
    outside.reset();
  }
  return a;
}

void HandSystemNameToEngine(CProcess& process, SystemInfo& system) {
  // The quotes are added before CutText, so they count toward kStaModelQuoted.
  const std::string model = CutText("'" + system.SystemDescription() + "'", kStaModelQuoted);
  process.SetStaModel(model);
  WriteLog(0, kLogDebug, "os_name:%s", model.c_str());
}

AdapterListResult ReadAdapterList(AdapterTable& adapters, const IniFile& config) {
  std::vector<AdapterDescription> table;
  // Copies the name, description, IP, mask and gateway of each adapter, in the order GetAdapters
  // yields them.
  for (const Adapter& a : adapters.GetAdapters())
    table.push_back({a.name, a.description, a.ip, a.mask, a.gateway});
  WriteLog(0, kLogInfo, "InitAdapterList() begin iterator devs..");
  // DefaultAdapter from the Parameters section picks the entry; a negative selected means no entry
  // was chosen, and then the second log line is skipped.
  AdapterListResult list = BuildAdapterList(
      table, config.GetString(kParameters, "DefaultAdapter", "", kDefaultAdapterSize));
  if (list.selected >= 0) WriteLog(0, kLogInfo, "InitAdapterList() read default adapter.");
  return list;
}

const AdapterEntry* UsableAdapter(const AdapterListResult& list, const char* caller) {
  // No selection returns nullptr without logging; only a name that is too short is logged.
  if (list.selected < 0) return nullptr;
  const AdapterEntry& e = list.entries[static_cast<size_t>(list.selected)];
  // This is the same kAdapterNameMin rule the form overload of HandAdapterToEngine applies to
  // f.adapterName.
  if (e.name.size() < kAdapterNameMin) {
    WriteLog(0, kLogError, "%s: adapter '%s' length is too short.", caller, e.name.c_str());
    return nullptr;
  }
  return &e;
}

// Takes the form by value and returns the changed copy, so the caller's snapshot stays as it was
// until it adopts the result.
FormValues WithAdapterList(FormValues f, const AdapterListResult& list) {
  f.hasAdapterList = true;
  f.adapterIndex = list.selected;
  // Cleared first, so a negative selection leaves no name or label from the previous list.
  f.adapterName.clear();
  f.adapterLabel.clear();
  if (list.selected >= 0) {
    f.adapterName = list.entries[static_cast<size_t>(list.selected)].name;
    f.adapterLabel = list.entries[static_cast<size_t>(list.selected)].display;
  }
  return f;
}

void HandAdapterToEngine(CProcess& process, const std::string& name, const std::string& label) {
  // The name is cut to kAdapterNameKept; the adapter kind comes from the display label, not from
  // the name.
  process.SetAdapterName(CutText(name, kAdapterNameKept));
  // The engine keeps the one adapter kind (g_adapterType) everything reads.
  process.SetAdapterTypeFromLocal(AdapterKindOf(label));
}

bool HandServiceToEngine(CProcess& process, const FormValues& f) {
  // The log prefix keeps the dialog's method name, so these lines match the window's own log
  // lines.
  static constexpr char kName[] = "CTarvoxAssistDlg::GetService";
  WriteLog(0, kLogInfo, "MainDialog GetService()..");
  // Without a service list the engine's service type is left unchanged.
  if (!f.hasServiceList) {
    WriteLog(0, kLogError, "%s: m_pServiceList is NULL", kName);
    return false;
  }
  WriteLog(0, kLogInfo, "%s: m_pServiceList is valid", kName);
  WriteLog(0, kLogInfo, "%s: m_pServiceList GetString(%d)", kName, f.serviceIndex);
  WriteLog(0, kLogInfo, "%s: strServiceName is %s", kName, f.serviceText.c_str());
  const int type = ServiceTypeOf(f.serviceText);
  process.SetServiceType(type);
  WriteLog(0, kLogInfo, "%s: m_serviceType is %d", kName, type);
  return true;
}

bool HandGameFilterToEngine(CProcess& process, const FormValues& f) {
  static constexpr char kName[] = "CTarvoxAssistDlg::GetGameFilter";
  WriteLog(0, kLogInfo, "MainDialog GetGameFilter()..");
  if (!f.hasGameFilterList) {
    WriteLog(0, kLogError, "%s: m_pGameFilterList is NULL", kName);
    return false;
  }
  WriteLog(0, kLogInfo, "%s: m_pGameFilterList is valid", kName);
  WriteLog(0, kLogInfo, "%s: m_pGameFilterList GetString(%d)", kName, f.gameFilterIndex);
  WriteLog(0, kLogInfo, "%s: strGameFilterName is %s", kName, f.gameFilterId.c_str());
  // Cut before it is handed over and logged, so the log shows exactly what the engine received.
  const std::string filter = CutText(f.gameFilterId, kGameFilterMax);
  process.SetGameFilter(filter);
  WriteLog(0, kLogInfo, "%s: m_gameFilter is %s", kName, filter.c_str());
  return true;
}

// This form overload checks that the list exists and that the name is long enough, then defers to
// the name and label overload above.
bool HandAdapterToEngine(CProcess& process, const FormValues& f) {
  static constexpr char kName[] = "CTarvoxAssistDlg::GetAdapter";
  WriteLog(0, kLogInfo, "MainDialog GetAdapter()..");
  if (!f.hasAdapterList) {
    WriteLog(0, kLogError, "%s: m_pAdapterList is NULL", kName);
    return false;
  }
  if (f.adapterName.size() < kAdapterNameMin) {
    WriteLog(0, kLogError, "%s: adapter '%s' length is too short.", kName, f.adapterName.c_str());
    return false;
  }
  HandAdapterToEngine(process, f.adapterName, f.adapterLabel);
  return true;
}

bool AccountFromForm(const FormValues& f, std::string& userName, std::string& password) {
  static constexpr char kName[] = "CTarvoxAssistDlg::GetAccount";
  WriteLog(0, kLogInfo, "MainDialog GetAccount()..");
  // An empty account is reported ahead of an empty password; on either failure userName and
  // password are left untouched.
  if (f.account.empty()) {
    WriteLog(0, kLogError, "%s:username is empty", kName);
    return false;
  }
  if (f.password.empty()) {
    WriteLog(0, kLogError, "%s:password is empty", kName);
    return false;
  }
  // The account and the password are both cut to kUserNameMax.
  userName = CutText(f.account, kUserNameMax);
  password = CutText(f.password, kUserNameMax);
  return true;
}

void SaveFormSelections(IniFile& config, CredentialStore& credentials, const FormValues& f,
                        const std::string& gameFilterKey) {
  Selection sel;
  // wipe is declared after sel, so it is destroyed first, while sel.password still exists, on
  // every way out of the function.
  const ErasedOnExit wipe(sel.password);
  sel.userName = f.account;
  sel.password = f.password;
  sel.savePwd = f.savePwd;
  sel.passwordFromOutside = f.passwordFromOutside;
  sel.adapterName = f.adapterName;
  sel.serviceText = f.serviceText;
  // The game filter key comes from the caller, not from f.
  sel.gameFilterKey = gameFilterKey;
  SaveSelect(config, sel, credentials);
}

}  // namespace tarvox

#pragma once

// What a main window does between its login form and the engine, whatever
// draws the form: the settings and the system's name handed to the engine at
// start, the adapter table read and chosen from, and the form snapshot's
// selections and account handed to the engine or remembered. Any thread
// (the callers run them on the UI thread and on the controller's workers).
#include <optional>
#include <string>

#include "core/config.h"
#include "core/credstore.h"
#include "core/inistore.h"
#include "engine/login/adapterlist.h"
#include "engine/login/process.h"
#include "engine/session/selections.h"
#include "core/deploy.h"
#include "platform/adapters.h"
#include "platform/sysinfo.h"

namespace tarvox {

// Reads Config.ini and hands the engine its part of the settings.
Settings ReadSettingsIntoEngine(CProcess& process, const IniFile& config,
                                const DeploySettings& deploy);

// The account the login form starts with: the latest one and, when savePwd
// is set, its remembered password; a password from outside (`outside`, wiped
// and emptied here) wins and is marked so (`fromOutside`), never remembered.
Account AccountAtStart(IniFile& config, bool savePwd, CredentialStore& credentials,
                       const DeploySettings& deploy, std::optional<std::string>& outside,
                       bool& fromOutside);

// The terminal model the engine reports: the system's description in quotes.
void HandSystemNameToEngine(CProcess& process, SystemInfo& system);

// The adapter table, with the entry Config.ini's DefaultAdapter names chosen.
AdapterListResult ReadAdapterList(AdapterTable& adapters, const IniFile& config);

// The selected entry, or nullptr when there is none or it cannot be used
// (logged for `caller`).
const AdapterEntry* UsableAdapter(const AdapterListResult& list, const char* caller);

// The form as it stands once a rebuilt adapter list is adopted.
FormValues WithAdapterList(FormValues form, const AdapterListResult& list);

// The adapter's name and kind to the engine.
void HandAdapterToEngine(CProcess& process, const std::string& name, const std::string& label);

// The form's service type, exit and adapter to the engine; false (logged)
// when the form has no such list or no usable adapter.
bool HandServiceToEngine(CProcess& process, const FormValues& form);
bool HandGameFilterToEngine(CProcess& process, const FormValues& form);
bool HandAdapterToEngine(CProcess& process, const FormValues& form);

// The account and password of the form, cut to what the engine keeps; false
// (logged) when either is empty.
bool AccountFromForm(const FormValues& form, std::string& userName, std::string& password);

// Remembers the form's choices; `gameFilterKey` is the exit to remember.
void SaveFormSelections(IniFile& config, CredentialStore& credentials, const FormValues& form,
                        const std::string& gameFilterKey);

}  // namespace tarvox

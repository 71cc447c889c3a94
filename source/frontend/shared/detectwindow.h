#pragma once

// What the fault-detection window does apart from its controls, shared by the
// front ends: its services, the panel's values by control id, the repair
// scripts' commands and outcomes and the device-binding page.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/diagnosis/diagnosis.h"
#include "engine/diagnosis/repair.h"
#include "platform/shell.h"

namespace tarvox {

class Platform;

struct DetectWindowServices {
  CProcess* process = nullptr;
  WlanAccess* wlan = nullptr;
  std::unique_ptr<DetectProbes> probes;
  std::function<std::string()> formAccount;
  // Read on the UI thread when a diagnosis starts.
  std::function<std::vector<std::string>()> authLog;
  std::function<void()> recheckAddresses;
  std::function<std::string(uint32_t terminalIp)> apLocation;
  // What the repair scripts take to name the adapter's connection (its UUID
  // under NetworkManager); empty when unknown.
  std::function<std::string(const std::string& adapterName)> connectionName;
  // The adapter the main window has selected.
  std::function<std::string()> selectedAdapter;
  // Runs a repair script with its argument list and waits for it within
  // the limits (on a worker of the window, never on the UI thread).
  std::function<ProgramRun(const RepairCommand&, const RunLimits&)> runScript;
  // Opens a link (the built-in page for kBuiltInPageLink).
  std::function<bool(const std::string&)> openLink;
  std::string scriptDir;
};

// The services that come from the engine and the platform: the probes, the
// WLAN access, the access point's location, the repair scripts (their folder
// under programDir, the adapter's connection, the run) and the selected
// adapter. The owner adds the window's own: formAccount, authLog,
// recheckAddresses and openLink.
DetectWindowServices MakeDetectServices(CProcess& process, Platform& platform,
                                        const std::string& programDir);

// The diagnosis's services over the window's, reporting to frontEnd and
// reading the authentication log through authLog.
Diagnosis::Services DiagnosisServicesOf(const DetectWindowServices& services,
                                        DetectFrontEnd* frontEnd,
                                        std::function<std::vector<std::string>()> authLog);

// The panel's values by control id.
struct DetectPanelView {
  std::vector<std::pair<int, std::string>> texts;  // read-only fields
  std::vector<std::pair<int, bool>> checks;        // check marks
  std::vector<std::pair<int, int>> lists;          // the three lists' lines
};
DetectPanelView DetectPanelViewOf(const DetectPanel& p);
// The lines of the lists 3321 (mode), 1044 (state) and 1071 (online), in the
// user's language.
std::vector<std::string> DetectListLines(int listId);

// The command of a repair script: its connection from the diagnosed adapter,
// else the selected one (the network reset takes none). Logged.
RepairCommand PrepareRepairCommand(RepairScript script, const DetectWindowServices& services,
                                   const Diagnosis* diagnosis);
// Logs how a script's run went and returns the text the user is shown.
std::string RepairOutcomeShown(const std::string& program, const ProgramRun& run);
// The page the device-binding reset opens.
std::string ResetBindingUrl(const DetectWindowServices& services, const Diagnosis* diagnosis);

}  // namespace tarvox

/*
 * Builds the fault-detection window's services and turns its data into what its controls and
 * scripts need. MakeDetectServices fills the struct with lambdas that capture process and platform
 * by reference, so both must outlive it. DiagnosisServicesOf then lends raw pointers from that
 * struct, including the probes, to a Diagnosis, so the window's services must outlive the
 * diagnosis. The other functions map a DetectPanel to control-id pairs, list ids to translated
 * lines, and repair scripts to logged commands, outcome texts and the binding page's address.
 */
#include "frontend/shared/detectwindow.h"

#include "core/catalogue.h"
#include "core/log.h"
#include "engine/login/netglue.h"
#include "engine/login/process.h"
#include "platform/platform.h"

namespace tarvox {

DetectWindowServices MakeDetectServices(CProcess& process, Platform& platform,
                                        const std::string& programDir) {
  DetectWindowServices s;
  s.process = &process;
  s.wlan = &platform.Wlan();
  // The returned struct owns the probes; DiagnosisServicesOf hands out only their raw pointer.
  s.probes = MakeNetDetectProbes(process);
  s.apLocation = QueryApLocation;
  // value_or("") turns a connection the platform cannot name into the empty string that means
  // unknown.
  s.connectionName = [&platform](const std::string& adapter) {
    return platform.GetRepairConnection(adapter).value_or("");
  };
  s.selectedAdapter = [&process] { return process.Snapshot().address.adapterName; };
  // The program comes first in the vector, followed by the command's arguments in their order.
  s.runScript = [&platform](const RepairCommand& c, const RunLimits& limits) {
    std::vector<std::string> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    return platform.RunProgram(argv, limits);
  };
  // The script folder is derived once, when the services are built, not on each run.
  s.scriptDir = RepairScriptDir(programDir);
  return s;
}

Diagnosis::Services DiagnosisServicesOf(const DetectWindowServices& services,
                                        DetectFrontEnd* frontEnd,
                                        std::function<std::vector<std::string>()> authLog) {
  Diagnosis::Services s;
  s.process = services.process;
  s.frontEnd = frontEnd;
  // get() lends the pointer while the unique_ptr stays in services, so the Diagnosis must not
  // outlive them.
  s.probes = services.probes.get();
  s.wlan = services.wlan;
  s.formAccount = services.formAccount;
  // The authLog passed in is used, not services.authLog.
  s.authLog = std::move(authLog);
  s.apLocation = services.apLocation;
  return s;
}

DetectPanelView DetectPanelViewOf(const DetectPanel& p) {
  DetectPanelView v;
  // Each pair is a control id and the panel value that control shows.
  v.texts = {{1045, p.gateway},    {3329, p.dns},         {1048, p.deviceSn}, {1049, p.deviceId},
             {1050, p.terminalIp}, {1051, p.terminalMac}, {1052, p.account},  {1080, p.ssid},
             {1082, p.bssid},      {1081, p.signal},      {3330, p.rate},     {1083, p.channel},
             {1095, p.installPosition}};
  v.checks = {{1074, p.pingGateway},
              {1075, p.pingAuth},
              {1076, p.pingDownload},
              {1078, p.downloadLocal},
              {1079, p.pingInternet}};
  // The second value is the panel's value for the list whose lines DetectListLines gives for the
  // same id.
  v.lists = {{3321, p.authMode}, {1044, p.authState}, {1071, p.onlineState}};
  return v;
}

std::vector<std::string> DetectListLines(int listId) {
  std::vector<std::string> lines;
  // A generic lambda, so it takes any of the three item arrays; each item is looked up in the
  // "Engine" catalogue.
  const auto add = [&lines](const auto& items) {
    for (const char* item : items) lines.emplace_back(CatalogText("Engine", item));
  };
  // The ids are checked one by one and at most one matches; an unknown id returns an empty vector.
  if (listId == 3321) add(kAuthModeItems);
  if (listId == 1044) add(kAuthStateItems);
  if (listId == 1071) add(kOnlineStateItems);
  return lines;
}

RepairCommand PrepareRepairCommand(RepairScript script, const DetectWindowServices& services,
                                   const Diagnosis* diagnosis) {
  std::string connection;
  // The network reset skips the adapter lookup and is built with an empty connection.
  if (script != RepairScript::ResetNetwork) {
    std::string adapter = diagnosis != nullptr ? diagnosis->AdapterName() : std::string();
    // The diagnosed adapter wins; the selected one is asked only when that is empty, and
    // connectionName may still receive "".
    if (adapter.empty() && services.selectedAdapter) adapter = services.selectedAdapter();
    // Without a connectionName service the connection stays empty.
    if (services.connectionName) connection = services.connectionName(adapter);
  }
  RepairCommand c = BuildRepairCommand(script, services.scriptDir, connection);
  WriteLog(0, kLogInfo, "CDetectDlg: run %s '%s'", c.program.c_str(), connection.c_str());
  return c;
}

std::string RepairOutcomeShown(const std::string& program, const ProgramRun& run) {
  // Checked in this order: not started, started but not finished, non-zero exit, success. Only the
  // log level differs; the shown text comes from RepairOutcomeText alone.
  if (!run.started) {
    WriteLog(0, kLogError, "CDetectDlg: %s did not start: %s", program.c_str(), run.why.c_str());
  } else if (!run.finished) {
    WriteLog(0, kLogWarn, "CDetectDlg: %s still runs", program.c_str());
  } else if (run.exitCode != 0) {
    WriteLog(0, kLogError, "CDetectDlg: %s exit code %d", program.c_str(), run.exitCode);
  } else {
    WriteLog(0, kLogInfo, "CDetectDlg: %s done", program.c_str());
  }
  return RepairOutcomeText(run);
}

std::string ResetBindingUrl(const DetectWindowServices& services, const Diagnosis* diagnosis) {
  // services.process is dereferenced, so it must be set. Without a diagnosis the gateway text is
  // "", and the snapshot's numeric gateway is passed as well.
  const std::string url =
      RandomMacHelpUrl(services.process->Hosts(), diagnosis != nullptr ? diagnosis->GatewayText() : "",
                       services.process->Snapshot().address.gateway);
  WriteLog(0, kLogInfo, "CDetectDlg: open %s", url.c_str());
  return url;
}

}  // namespace tarvox

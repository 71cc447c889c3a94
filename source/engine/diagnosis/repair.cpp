#include "engine/diagnosis/repair.h"

#include <unistd.h>

#include "core/builtinpage.h"
#include "core/deploy.h"
#include "core/inistore.h"
#include "core/log.h"

namespace tarvox {

namespace {
constexpr size_t kHelpUrlMax = 127;
}

const char* RepairScriptName(RepairScript script) {
  switch (script) {
    case RepairScript::AutoSetIp:
      return "AutoSetIp.sh";
    case RepairScript::ResetNetwork:
      return "ResetNetwork.sh";
    case RepairScript::CloseRandomMac:
      return "CloseRandomMac.sh";
  }
  return "";
}

RepairCommand BuildRepairCommand(RepairScript script, const std::string& scriptDir,
                                 const std::string& connectionName) {
  RepairCommand c;
  c.program = scriptDir + RepairScriptName(script);
  if (script != RepairScript::ResetNetwork) c.args.push_back(connectionName);
  return c;
}

std::string RepairScriptDir(const std::string& programDir) {
  std::string dir = programDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (::access((dir + RepairScriptName(RepairScript::AutoSetIp)).c_str(), X_OK) == 0) return dir;
  return dir + "../share/tarvoxassist/";
}

std::string RandomMacHelpUrl(const HostState& hosts, const std::string& gatewayText) {
  const std::string host = LoginHost(hosts);
  if (host.empty()) return kBuiltInPageLink;
  std::string url;
  if (IsPortalNet(hosts)) {
    url = ServerBaseUrl(host) + "/tportal/help/showRandomMacHelp";
  } else {
    url = ServerBaseUrl(host) + "/cmps/admin.php/Help/showRandomMacHelp?ip=" +
          (gatewayText.empty() ? hosts.deploy.defaultGateway : gatewayText);
  }
  return CutText(url, kHelpUrlMax);
}

}  // namespace tarvox

#pragma once

#include <string>
#include <vector>

#include "engine/login/hosts.h"

namespace tarvox {

// The repair actions of the fault-detection window. Three hand the work to
// shell scripts shipped with the client; each is run directly with an
// argument list, so a connection name reaches its script as one argument,
// whatever blanks or quotes it holds.
enum class RepairScript { AutoSetIp, ResetNetwork, CloseRandomMac };

const char* RepairScriptName(RepairScript script);

struct RepairCommand {
  std::string program;  // the script's full path
  std::vector<std::string> args;
};

// `connectionName` is the adapter's network connection (empty when unknown);
// ResetNetwork takes none.
RepairCommand BuildRepairCommand(RepairScript script, const std::string& scriptDir,
                                 const std::string& connectionName);

// Where the scripts are: beside the program in a portable install, else in
// the installed data folder (<prefix>/share/tarvoxassist/). Ends in '/'.
std::string RepairScriptDir(const std::string& programDir);

// The server's help page about random hardware addresses and device
// bindings; kBuiltInPageLink (the client's own error page) when no login
// server is known. `gatewayText` is the diagnosis' gateway address, dotted;
// empty takes the deployment's default gateway.
std::string RandomMacHelpUrl(const HostState& hosts, const std::string& gatewayText);

}  // namespace tarvox

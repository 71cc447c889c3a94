#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/login/hosts.h"
#include "platform/shell.h"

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

// How long the window waits for a repair script, and how much of what it
// writes is kept.
RunLimits RepairRunLimits(const std::atomic<bool>* stop);

// What the user is told once a repair script's run is over: whether it
// started, finished well or failed (its exit status), or is still running,
// then what it wrote, cut to fit a message box.
std::string RepairOutcomeText(const ProgramRun& run);
// True when the run needs the warning icon (anything but a clean finish).
bool RepairOutcomeIsFailure(const ProgramRun& run);

// Where the scripts are: beside the program in a portable install, else in
// the installed data folder (<prefix>/share/tarvoxassist/). Ends in '/'.
std::string RepairScriptDir(const std::string& programDir);

// The server's help page about random hardware addresses and device
// bindings; kBuiltInPageLink (the client's own error page) when no login
// server is known. The page is asked about the gateway the last diagnosis saw
// (`diagnosedGateway`, dotted), else the one the engine knows now
// (`engineGateway`, network order, 0 for none), else the deployment's
// default gateway.
std::string RandomMacHelpUrl(const HostState& hosts, const std::string& diagnosedGateway,
                             uint32_t engineGateway);

}  // namespace tarvox

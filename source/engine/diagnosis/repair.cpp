/*
 * Turns the fault-detection window's repair choices into script commands and run limits, finds
 * where the scripts live, and words a finished run's result for a message box. A caller gets the
 * folder from RepairScriptDir, builds the command with BuildRepairCommand, runs it under
 * RepairRunLimits, then shows RepairOutcomeText, with the warning icon when RepairOutcomeIsFailure
 * holds. RandomMacHelpUrl stands apart: it picks the help page address from the known hosts and
 * gateways.
 */
#include "engine/diagnosis/repair.h"


#include <cctype>

#include "core/builtinpage.h"
#include "core/catalogue.h"
#include "core/deploy.h"
#include "core/encoding.h"
#include "core/inistore.h"
#include "core/log.h"
#include "core/systemfiles.h"

namespace tarvox {

namespace {
// RandomMacHelpUrl cuts the help address to this many bytes.
constexpr size_t kHelpUrlMax = 127;
// What of a script's output a message box shows.
constexpr size_t kShownOutputMax = 1500;
#ifdef _WIN32
// The suffix is joined to each script name at compile time, so "AutoSetIp" becomes "AutoSetIp.bat"
// on Windows and "AutoSetIp.sh" elsewhere.
#define TARVOX_SCRIPT_SUFFIX ".bat"
#else
#define TARVOX_SCRIPT_SUFFIX ".sh"
#endif
}  // namespace

RunLimits RepairRunLimits(const std::atomic<bool>* stop) {
  RunLimits limits;
  limits.timeout = std::chrono::minutes(2);
  limits.maxOutput = 16 * 1024;
  limits.stop = stop;
  return limits;
}

// Not started, not finished, or a non-zero exit code all count as failure; only a finished run
// with exit code 0 does not.
bool RepairOutcomeIsFailure(const ProgramRun& run) {
  return !run.started || !run.finished || run.exitCode != 0;
}

std::string RepairOutcomeText(const ProgramRun& run) {
  if (!run.started) return CatalogText("Engine", "修复程序未能启动：") + run.why;
  std::string text;
  if (!run.finished) {
    text = CatalogText("Engine", "修复操作仍在进行中，请稍后重新检测。");
  } else if (run.exitCode == 0) {
    text = CatalogText("Engine", "修复操作已完成。");
  } else {
    text = CatalogText("Engine", "修复操作失败，退出码：") + std::to_string(run.exitCode);
  }
  std::string output = run.output;
  // Trailing blanks and newlines are dropped, so a script that wrote only whitespace adds nothing
  // to the message.
  while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back())))
    output.pop_back();
  if (output.empty()) return text;
  // The "..." marker shows when the runner already cut the output, or when it is cut here.
  const bool cut = run.outputCut || output.size() > kShownOutputMax;
  // The newest lines say most: keep the end, starting at a whole character.
  if (output.size() > kShownOutputMax) {
    // With 1,600 bytes, from starts at 100; if that byte is a UTF-8 continuation byte (10xxxxxx),
    // from moves on to the next lead byte, so slightly fewer than 1,500 bytes are kept.
    size_t from = output.size() - kShownOutputMax;
    while (from < output.size() && (static_cast<unsigned char>(output[from]) & 0xC0) == 0x80)
      ++from;
    output = output.substr(from);
  }
  return text + "\n\n" + (cut ? "...\n" : "") + output;
}

const char* RepairScriptName(RepairScript script) {
  switch (script) {
    case RepairScript::AutoSetIp:
      return "AutoSetIp" TARVOX_SCRIPT_SUFFIX;
    case RepairScript::ResetNetwork:
      return "ResetNetwork" TARVOX_SCRIPT_SUFFIX;
    case RepairScript::CloseRandomMac:
      return "CloseRandomMac" TARVOX_SCRIPT_SUFFIX;
  }
  // Reached only for a value outside the enum; the caller gets an empty name.
  return "";
}

RepairCommand BuildRepairCommand(RepairScript script, const std::string& scriptDir,
                                 const std::string& connectionName) {
  RepairCommand c;
  c.program = scriptDir + RepairScriptName(script);
  // ResetNetwork runs with no arguments; the other two get the connection name as their single
  // argument, even when it is empty.
  if (script != RepairScript::ResetNetwork) c.args.push_back(connectionName);
  return c;
}

std::string RepairScriptDir(const std::string& programDir) {
  std::string dir = programDir;
  // An empty programDir stays empty, which makes the result a relative path.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (sys::IsRunnableFile(dir + RepairScriptName(RepairScript::AutoSetIp))) return dir;
  // Only the presence of AutoSetIp decides; for example "/usr/bin/" gives
  // "/usr/bin/../share/tarvoxassist/".
  return dir + "../share/tarvoxassist/";
}

std::string RandomMacHelpUrl(const HostState& hosts, const std::string& diagnosedGateway,
                             uint32_t engineGateway) {
  const std::string host = LoginHost(hosts);
  if (host.empty()) return kBuiltInPageLink;
  std::string url;
  if (IsPortalNet(hosts)) {
    url = ServerBaseUrl(host) + "/tportal/help/showRandomMacHelp";
  } else {
    std::string gateway = diagnosedGateway;
    if (gateway.empty() && engineGateway != 0) gateway = FormatIpv4(engineGateway);
    if (gateway.empty()) gateway = hosts.deploy.defaultGateway;
    url = ServerBaseUrl(host) + "/cmps/admin.php/Help/showRandomMacHelp?ip=" + gateway;
  }
  // Whichever address was built is cut to kHelpUrlMax bytes.
  return CutText(url, kHelpUrlMax);
}

}  // namespace tarvox

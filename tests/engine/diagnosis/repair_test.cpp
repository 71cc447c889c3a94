// The repair scripts run against a stub nmcli: nothing here touches this
// machine's network.
#include "engine/diagnosis/repair.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/builtinpage.h"
#include "platform/testprocess.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

const std::string kScriptDir = std::string(TARVOX_SOURCE_DIR) + "/res/";

// An nmcli that writes each call's arguments, one per line in brackets, and
// calls a connection wireless.
struct StubNmcli {
  StubNmcli() {
    test::WriteAll(dir.file("nmcli"),
                   "#!/bin/sh\n"
                   "{ echo ---; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> \"" +
                       dir.file("calls") +
                       "\"\n"
                       "case \"$*\" in *connection.type*) echo 802-11-wireless ;; esac\n");
    ::chmod(dir.file("nmcli").c_str(), 0755);
  }
  // Runs the command with the stub first on PATH; its exit status.
  int Run(const RepairCommand& c, std::string* out) {
    std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + dir.path() + ":/usr/bin:/bin",
                                     c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    return test::RunCommand(argv, out);
  }
  std::string Calls() { return test::ReadAll(dir.file("calls")); }
  test::TempDir dir;
};

TEST(RepairScriptTest, AConnectionNameOfThreeWordsArrivesAsOneArgument) {
  struct Case {
    RepairScript script;
    std::string calls;
  };
  const std::string name = "Tarvox Campus \"Wired\"";
  const Case cases[] = {
      {RepairScript::AutoSetIp,
       "---\n[connection]\n[modify]\n[id]\n[" + name +
           "]\n[ipv4.method]\n[auto]\n[ipv4.addresses]\n[]\n[ipv4.gateway]\n[]\n[ipv4.dns]\n[]\n"
           "---\n[connection]\n[up]\n[id]\n[" +
           name + "]\n"},
      {RepairScript::CloseRandomMac, "---\n[-g]\n[connection.type]\n[connection]\n[show]\n[id]\n[" +
                                         name + "]\n---\n[connection]\n[modify]\n[id]\n[" + name +
                                         "]\n[802-11-wireless.cloned-mac-address]\n[permanent]\n"
                                         "[802-11-wireless.mac-address-randomization]\n[never]\n"
                                         "---\n[connection]\n[up]\n[id]\n[" +
                                         name + "]\n"},
      {RepairScript::ResetNetwork, "---\n[networking]\n[off]\n---\n[networking]\n[on]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RepairScriptName(c.script));
    StubNmcli nmcli;
    const RepairCommand cmd = BuildRepairCommand(c.script, kScriptDir, name);
    EXPECT_EQ(cmd.program, kScriptDir + RepairScriptName(c.script));
    std::string out;
    EXPECT_EQ(nmcli.Run(cmd, &out), 0) << out;
    EXPECT_EQ(nmcli.Calls(), c.calls);
    EXPECT_FALSE(out.empty());  // each says what it did
  }
}

TEST(RepairScriptTest, WithoutNetworkManagerEachSaysSoAndFails) {
  test::TempDir empty;
  for (const RepairScript s :
       {RepairScript::AutoSetIp, RepairScript::ResetNetwork, RepairScript::CloseRandomMac}) {
    SCOPED_TRACE(RepairScriptName(s));
    const RepairCommand cmd = BuildRepairCommand(s, kScriptDir, "eth0");
    std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + empty.path(), cmd.program};
    argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
    std::string out;
    EXPECT_EQ(test::RunCommand(argv, &out), 3) << out;
  }
}

TEST(RepairScriptTest, ScriptsAreFoundBesideTheProgramOrInTheDataFolder) {
  EXPECT_EQ(RepairScriptDir(kScriptDir), kScriptDir);
  EXPECT_EQ(RepairScriptDir("/usr/bin"), "/usr/bin/../share/tarvoxassist/");
}

TEST(RandomMacHelpTest, UrlFollowsTheNetworkKindAndTheBestKnownGateway) {
  HostState gw;
  gw.netType = NetKind::Gateway;
  gw.deploy.loginServer = "login.example.edu";
  gw.deploy.defaultGateway = "10.1.0.1";
  HostState portal = gw;
  portal.netType = NetKind::Portal;
  portal.portal.nasHost = "portal.example.edu:8080";
  // No login server known: the client's own error page.
  HostState none = gw;
  none.deploy.loginServer.clear();
  const uint32_t engineGateway = htonl(0xC0A80901);  // 192.168.9.1

  struct Case {
    const char* name;
    const HostState* hosts;
    std::string diagnosed;
    uint32_t engine;
    std::string url;
  };
  const std::string help = "http://login.example.edu/cmps/admin.php/Help/showRandomMacHelp?ip=";
  const Case cases[] = {
      {"the diagnosed gateway first", &gw, "192.168.8.1", engineGateway, help + "192.168.8.1"},
      {"before any diagnosis, the engine's gateway", &gw, "", engineGateway, help + "192.168.9.1"},
      {"no gateway at all: the deployment's default", &gw, "", 0, help + "10.1.0.1"},
      {"portal network: no ip", &portal, "192.168.8.1", engineGateway,
       "http://portal.example.edu:8080/tportal/help/showRandomMacHelp"},
      {"no login server", &none, "", engineGateway, kBuiltInPageLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RandomMacHelpUrl(*c.hosts, c.diagnosed, c.engine), c.url);
  }
}

}  // namespace
}  // namespace tarvox

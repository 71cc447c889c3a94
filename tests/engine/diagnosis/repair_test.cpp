// The repair scripts run against a stub nmcli: nothing here touches this
// machine's network.
#include "engine/diagnosis/repair.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "core/builtinpage.h"
#include "platform/testprocess.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// The scripts' source folder, ending in a slash. BuildRepairCommand is expected to join it
// straight to the script's name, and RepairScriptDir hands it back unchanged because the scripts
// are there.
const std::string kScriptDir = std::string(TARVOX_SOURCE_DIR) + "/res/";

// An nmcli that writes each call's arguments, one per line in brackets, and
// calls a connection wireless.
struct StubNmcli {
  StubNmcli() {
    // The stub appends a "---" line and then each argument in brackets, so calls stay apart and an
    // empty argument shows as "[]". Any call whose arguments mention connection.type gets the
    // answer 802-11-wireless.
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
    // env replaces PATH so the stub's folder is searched first, while /usr/bin and /bin still
    // supply the script's shell tools. The script itself is started by its full path.
    std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + dir.path() + ":/usr/bin:/bin",
                                     c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    return test::RunCommand(argv, out);
  }
  // The whole transcript of this stub's calls. ANameInPlaceOfAUuidChangesNothing expects it to be
  // empty when the script never ran nmcli.
  std::string Calls() { return test::ReadAll(dir.file("calls")); }
  test::TempDir dir;
};

TEST(RepairScriptTest, TheConnectionIsAddressedByItsUuid) {
  struct Case {
    RepairScript script;
    std::string calls;
  };
  const std::string uuid = "5c0b3f1e-8d2a-4e7b-9c61-3f2a1b0c9d8e";
  // The lookup of the connection's name by UUID that AutoSetIp and CloseRandomMac make before they
  // change anything. "-g" asks nmcli for just the connection.id field.
  const std::string show = "---\n[-g]\n[connection.id]\n[connection]\n[show]\n[uuid]\n[" + uuid + "]\n";
  // Each expected transcript lists the calls in order. CloseRandomMac first asks for the type,
  // then the name, then pins the cloned MAC to permanent with randomization off. AutoSetIp clears
  // addresses, gateway and DNS with empty values. ResetNetwork takes no UUID and only turns
  // networking off and on.
  const Case cases[] = {
      {RepairScript::AutoSetIp,
       show + "---\n[connection]\n[modify]\n[uuid]\n[" + uuid +
           "]\n[ipv4.method]\n[auto]\n[ipv4.addresses]\n[]\n[ipv4.gateway]\n[]\n[ipv4.dns]\n[]\n"
           "---\n[connection]\n[up]\n[uuid]\n[" +
           uuid + "]\n"},
      {RepairScript::CloseRandomMac,
       "---\n[-g]\n[connection.type]\n[connection]\n[show]\n[uuid]\n[" + uuid + "]\n" + show +
           "---\n[connection]\n[modify]\n[uuid]\n[" + uuid +
           "]\n[802-11-wireless.cloned-mac-address]\n[permanent]\n"
           "[802-11-wireless.mac-address-randomization]\n[never]\n"
           "---\n[connection]\n[up]\n[uuid]\n[" +
           uuid + "]\n"},
      {RepairScript::ResetNetwork, "---\n[networking]\n[off]\n---\n[networking]\n[on]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RepairScriptName(c.script));
    StubNmcli nmcli;
    const RepairCommand cmd = BuildRepairCommand(c.script, kScriptDir, uuid);
    EXPECT_EQ(cmd.program, kScriptDir + RepairScriptName(c.script));
    std::string out;
    EXPECT_EQ(nmcli.Run(cmd, &out), 0) << out;
    EXPECT_EQ(nmcli.Calls(), c.calls);
    EXPECT_FALSE(out.empty());  // each says what it did
  }
}

// A connection name is not taken for a UUID: the scripts change nothing.
TEST(RepairScriptTest, ANameInPlaceOfAUuidChangesNothing) {
  for (const RepairScript s : {RepairScript::AutoSetIp, RepairScript::CloseRandomMac}) {
    SCOPED_TRACE(RepairScriptName(s));
    StubNmcli nmcli;
    std::string out;
    // "Tarvox Campus" has a space and is not shaped like a UUID. Exit 2 with an empty transcript
    // means the script refuses it before calling nmcli at all.
    EXPECT_EQ(nmcli.Run(BuildRepairCommand(s, kScriptDir, "Tarvox Campus"), &out), 2) << out;
    EXPECT_EQ(nmcli.Calls(), "");
  }
}

// An nmcli over a small store of connections, one folder per UUID with a
// file per setting. A name that several connections share picks the first
// of them, as a name lookup may.
struct NmcliWithConnections {
  // The Python stub keeps its state in the "conns" folder beside itself. pick() walks the UUID
  // folders in sorted order and returns the first one whose folder name (by uuid) or connection.id
  // file (by id) matches, or exits 10 if none does. "connection modify" writes each key and value
  // pair as a file, "up" writes up=yes, and anything unknown exits 2.
  NmcliWithConnections() {
    test::WriteAll(dir.file("nmcli"), std::string("#!/usr/bin/python3\n") + R"py(
import os, sys
store = os.path.join(os.path.dirname(os.path.abspath(__file__)), "conns")
def pick(how, what):
    for u in sorted(os.listdir(store)):
        if (how == "uuid" and u == what) or (how == "id" and read(u, "connection.id") == what):
            return u
    sys.exit(10)
def read(u, key):
    p = os.path.join(store, u, key)
    return open(p).read() if os.path.exists(p) else ""
a = sys.argv[1:]
if a[:1] == ["-g"]:
    print(read(pick(a[4], a[5]), a[1]))
elif a[:2] == ["connection", "modify"]:
    u = pick(a[2], a[3])
    for k, v in zip(a[4::2], a[5::2]):
        open(os.path.join(store, u, k), "w").write(v)
elif a[:2] == ["connection", "up"]:
    u = pick(a[2], a[3])
    open(os.path.join(store, u, "up"), "w").write("yes")
else:
    sys.exit(2)
)py");
    ::chmod(dir.file("nmcli").c_str(), 0755);
  }
  void Add(const std::string& uuid, const std::map<std::string, std::string>& settings) {
    const std::string folder = dir.file("conns/" + uuid);
    std::filesystem::create_directories(folder);
    for (const auto& [k, v] : settings) test::WriteAll(folder + "/" + k, v);
  }
  std::string Setting(const std::string& uuid, const std::string& key) {
    return test::ReadAll(dir.file("conns/" + uuid + "/" + key));
  }
  int Run(const RepairCommand& c, std::string* out) {
    std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + dir.path() + ":/usr/bin:/bin",
                                     c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    return test::RunCommand(argv, out);
  }
  test::TempDir dir;
};

// The user's saved profile and the client's connection carry one name (the
// client names its own after the SSID): only ours changes.
TEST(RepairScriptTest, OfTwoConnectionsOfOneNameOnlyOursChanges) {
  // "0a…" sorts before "fa…", so a lookup by the shared name "Campus" would find theirs first.
  // Only a script that addresses ours by UUID can pass.
  const std::string theirs = "0a1b2c3d-0000-4000-8000-000000000001";
  const std::string ours = "fa1b2c3d-0000-4000-8000-000000000002";
  for (const RepairScript s : {RepairScript::AutoSetIp, RepairScript::CloseRandomMac}) {
    SCOPED_TRACE(RepairScriptName(s));
    NmcliWithConnections nmcli;
    const std::map<std::string, std::string> saved = {
        {"connection.id", "Campus"},
        {"connection.type", "802-11-wireless"},
        {"ipv4.method", "manual"},
        {"ipv4.addresses", "192.0.2.10/24"},
        {"802-11-wireless.cloned-mac-address", "random"}};
    nmcli.Add(theirs, saved);
    nmcli.Add(ours, saved);
    std::string out;
    ASSERT_EQ(nmcli.Run(BuildRepairCommand(s, kScriptDir, ours), &out), 0) << out;
    // The output names the connection in curly quotes, using the name it read through "-g
    // connection.id".
    EXPECT_NE(out.find("“Campus”"), std::string::npos) << out;
    EXPECT_EQ(nmcli.Setting(ours, "up"), "yes");
    if (s == RepairScript::AutoSetIp) {
      EXPECT_EQ(nmcli.Setting(ours, "ipv4.method"), "auto");
      EXPECT_EQ(nmcli.Setting(ours, "ipv4.addresses"), "");
    } else {
      EXPECT_EQ(nmcli.Setting(ours, "802-11-wireless.cloned-mac-address"), "permanent");
    }
    // Every setting of theirs is left as stored, and theirs is never brought up.
    for (const auto& [key, value] : saved) EXPECT_EQ(nmcli.Setting(theirs, key), value) << key;
    EXPECT_EQ(nmcli.Setting(theirs, "up"), "");
  }
}

TEST(RepairScriptTest, WithoutNetworkManagerEachSaysSoAndFails) {
  // An empty folder serves as the whole PATH, so neither nmcli nor any other tool can be found.
  // Each script, ResetNetwork included, must report this and exit 3.
  test::TempDir empty;
  for (const RepairScript s :
       {RepairScript::AutoSetIp, RepairScript::ResetNetwork, RepairScript::CloseRandomMac}) {
    SCOPED_TRACE(RepairScriptName(s));
    const RepairCommand cmd =
        BuildRepairCommand(s, kScriptDir, "5c0b3f1e-8d2a-4e7b-9c61-3f2a1b0c9d8e");
    std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + empty.path(), cmd.program};
    argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
    std::string out;
    EXPECT_EQ(test::RunCommand(argv, &out), 3) << out;
  }
}

// A folder that holds the scripts is used as it is. For a program in /usr/bin, the scripts are
// looked for in ../share/tarvoxassist/ relative to it, with the trailing slash kept.
TEST(RepairScriptTest, ScriptsAreFoundBesideTheProgramOrInTheDataFolder) {
  EXPECT_EQ(RepairScriptDir(kScriptDir), kScriptDir);
  EXPECT_EQ(RepairScriptDir("/usr/bin"), "/usr/bin/../share/tarvoxassist/");
}

TEST(RandomMacHelpTest, UrlFollowsTheNetworkKindAndTheBestKnownGateway) {
  HostState gw;
  gw.netType = NetKind::Gateway;
  gw.deploy.loginServer = "login.example.edu";
  gw.deploy.defaultGateway = "10.1.0.1";
  // Copied from gw, so the login server and default gateway are still set. The portal case shows
  // they are ignored there: the NAS host gives the address and no ip is added.
  HostState portal = gw;
  portal.netType = NetKind::Portal;
  portal.portal.nasHost = "portal.example.edu:8080";
  // No login server known: the client's own error page.
  HostState none = gw;
  none.deploy.loginServer.clear();
  // The engine holds its gateway in network byte order, so htonl makes the test's value match what
  // RandomMacHelpUrl reads.
  const uint32_t engineGateway = htonl(0xC0A80901);  // 192.168.9.1

  struct Case {
    const char* name;
    const HostState* hosts;
    std::string diagnosed;
    uint32_t engine;
    std::string url;
  };
  const std::string help = "http://login.example.edu/cmps/admin.php/Help/showRandomMacHelp?ip=";
  // The gateway for ?ip= is chosen in this order: the diagnosed text if it is not empty, else the
  // engine's gateway if it is not zero, else the deployment's default. With no login server, the
  // built-in page link is returned whatever the gateway.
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

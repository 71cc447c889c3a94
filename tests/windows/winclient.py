"""Running tarvox-cli (the Linux build, and the Windows build under Wine)
against a tarvox-sim site of its own on loopback: for the parity tests and
the watch soak run. Nothing here reaches beyond 127.0.0.0/8."""

import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "tarvox-sim", "tests"))

import simclient  # noqa: E402

LINUX_CLI = os.environ.get("LINUX_CLI", "")
WINDOWS_CLI = os.environ.get("WINDOWS_CLI", "")
MAC = "02:54:56:00:00:01"


def windows_path(path):
    """The same file as a Windows program under Wine names it (drive Z: is /)."""
    return "Z:" + path.replace("/", "\\")


class Site:
    """One tarvox-sim site on a /24 of loopback of its own."""

    def __init__(self, tmp_path, kind="gateway", gateway=True, dns=True, scenario=None,
                 net=None, update=False):
        net = net or simclient.unique_net()
        self.net = net
        self.terminal_ip = net + ".100"
        scenario = dict(scenario or {})
        scenario.setdefault("site", {}).setdefault("kind", kind)
        scenario.setdefault("accounts", {"alice": {"password": "s3cret"}})
        scenario.setdefault("nettest", {"terminal": MAC})
        scenario.setdefault("terminals", {MAC: {"ip": self.terminal_ip}})
        path = tmp_path / ("scenario-%s.json" % net.replace(".", "-"))
        path.write_text(json.dumps(scenario), encoding="utf-8")
        args = ["--scenario", str(path), "--login", net + ".2:0", "--portal", net + ".3:0",
                "--nettest", net + ".4:0", "--control", net + ".9:0"]
        if gateway:
            args += ["--gateway", net + ".1:0", "--redirect-port", "0"]
        if dns:
            args += ["--dns", net + ".53:0"]
        if update:
            # The version service and the download server of the updates.
            args += ["--mobile", net + ".6:0", "--download", net + ".7:0"]
        self.sim = simclient.SimProcess(args)
        self.gateway_host = net + ".1"

    def deploy_ini(self):
        return simclient.http("GET", self.sim.control + "/deploy").body.decode("utf-8")

    def flagged(self):
        return self.sim.requests(flagged=1)

    def stop(self):
        self.sim.stop()


def prepare(folder, site, adapter_extra=None):
    folder.mkdir()
    (folder / "deploy.ini").write_text(site.deploy_ini(), encoding="utf-8")
    (folder / "Config.ini").write_text("[Parameters]\nDebugLevel=7\n", encoding="utf-8")
    adapter = {"interface": "sim0", "description": "Sim Wi-Fi (Wireless)", "mac": MAC,
               "dhcp": True, "ip": site.terminal_ip, "mask": "255.255.255.0",
               "gateway": site.gateway_host}
    adapter.update(adapter_extra or {})
    (folder / "platform.json").write_text(json.dumps({"adapters": [adapter]}), encoding="utf-8")


def command(build, folder, args, timeout):
    config = str(folder)
    platform = str(folder / "platform.json")
    if build == "windows":
        exe = ["wine", WINDOWS_CLI]
        config, platform = windows_path(config), windows_path(platform)
    else:
        exe = [LINUX_CLI]
    env = dict(os.environ)
    env.update({"TARVOX_SIM_PLATFORM": platform, "TARVOX_PASSWORD": "s3cret",
                "LANG": "C.UTF-8"})
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    return exe + args + ["--config-dir", config, "--user", "alice", "--timeout",
                         str(timeout)], env



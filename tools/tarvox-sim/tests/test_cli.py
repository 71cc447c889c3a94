"""The program as its users start it: deploy.ini, addresses, demo, control."""

import json
import os
import signal
import socket
import subprocess
import sys
import time

import pytest

from simclient import (PYTHON, SIM, SimProcess, dns_query, http, portal_body, unique_net,
                       unprotect)

SIGN_KEY = "0123456789abcdef0123456789abcdef"
DATA_KEY = "Zz9-Yy8+Xx7!Ww6#"


def free_port(ip):
    with socket.socket() as s:
        s.bind((ip, 0))
        return s.getsockname()[1]


def run_sim(args, timeout=20):
    return subprocess.run([PYTHON, SIM] + args, capture_output=True, text=True, timeout=timeout)


def listening_addresses(pid):
    """Local addresses of every socket the process holds, from /proc."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[8:-1])
    found = []
    for table in ("tcp", "udp", "tcp6", "udp6"):
        with open("/proc/%d/net/%s" % (pid, table)) as f:
            for line in f.readlines()[1:]:
                cols = line.split()
                if cols[9] in inodes:
                    ip_hex, port_hex = cols[1].split(":")
                    assert table in ("tcp", "udp"), "an IPv6 socket: %s" % line
                    ip = socket.inet_ntoa(bytes.fromhex(ip_hex)[::-1])
                    found.append((table, "%s:%d" % (ip, int(port_hex, 16))))
    return found


def test_listens_only_on_the_addresses_it_was_given(tmp_path):
    net = unique_net()
    sim = SimProcess(["--gateway", net + ".1:0", "--redirect-port", "0", "--login", net + ".2:0",
                      "--portal", net + ".3:0", "--nettest", net + ".4:0", "--dns", net + ".5:0",
                      "--control", net + ".9:0"])
    try:
        found = listening_addresses(sim.proc.pid)
        assert sorted(addr for _, addr in found) == sorted(sim.addr.values())
        assert ("udp", sim.addr["dns"]) in found
        assert all(addr.startswith(net + ".") for _, addr in found)
    finally:
        sim.stop()


def test_binding_asks_no_resolver(monkeypatch):
    """A bound server must not look its own address up: that would send a
    reverse query to the machine's DNS server."""
    sys.path.insert(0, os.path.dirname(SIM))
    from tarvoxsim import app, server

    def no_lookup(*args):
        raise AssertionError("name lookup %r" % (args,))

    for name in ("getfqdn", "gethostbyaddr", "gethostbyname", "getaddrinfo", "getnameinfo"):
        monkeypatch.setattr(socket, name, no_lookup)
    net = unique_net()
    for srv in (server.SimHTTPServer((net + ".1", 0), None, "gateway", []),
                app.ControlServer((net + ".2", 0), None),
                server.DnsServer((net + ".3", 0), None)):
        srv.server_close()


@pytest.mark.parametrize("args, text", [
    (["--login", "10.20.30.40:8080"], "not a loopback address"),
    (["--control", "0.0.0.0:0"], "every address"),
    (["--login", "login.example:80"], "not an IPv4 address"),
])
def test_refuses_addresses_off_loopback(args, text):
    r = run_sim(args)
    assert r.returncode == 2 and text in r.stderr and "READY" not in r.stdout


def test_hosts_and_keys_come_from_deploy_ini(tmp_path):
    net = unique_net()
    login, portal, nettest = ("%s.%d:%d" % (net, n, free_port("%s.%d" % (net, n))) for n in (2, 3, 4))
    ini = tmp_path / "deploy.ini"
    ini.write_text(
        "; a site\n[servers]\nloginserver = %s\nPortalServer=\"%s\"\nNetTestServer=%s\n"
        "MobileApiServer=mobile.example\n\n[Keys]\nPortalSignKey=%s\nPortalDataKey=%s\n"
        "StatSignKey=NOT-HEX\n" % (login, portal, nettest, SIGN_KEY, DATA_KEY), encoding="utf-8")
    written = tmp_path / "client-deploy.ini"
    sim = SimProcess(["--deploy", str(ini), "--control", net + ".9:0", "--kind", "portal",
                      "--account", "bob:pw", "--write-deploy", str(written)])
    try:
        assert (sim.addr["login"], sim.addr["portal"], sim.addr["nettest"]) == (login, portal, nettest)
        assert "gateway" not in sim.addr
        pairs = [("timestamp", str(int(time.time()))), ("userIp", net + ".100"), ("userName", "bob")]
        url = "http://%s/tportal/app/queryAuthState" % portal
        good = http("POST", url, portal_body(pairs, sign_key=SIGN_KEY, data_key=DATA_KEY))
        assert unprotect(good.json()["data"], DATA_KEY)["resultCode"] == 0
        # The client's built-in keys do not fit this site.
        http("POST", url, portal_body(pairs, data_key=DATA_KEY))
        assert sim.last("portal.queryAuthState")["portal"]["sign_ok"] is False

        text = written.read_text(encoding="utf-8")
        assert "LoginServer=%s\n" % login in text and "PortalServer=%s\n" % portal in text
        assert "PortalSignKey=%s\n" % SIGN_KEY in text and "MobileApiServer=mobile.example\n" in text
        assert "StatSignKey=1fe81db59f0163972dd88374\n" in text
        assert http("GET", sim.control + "/deploy").body.decode() == text
    finally:
        sim.stop()
    assert "StatSignKey" in sim.stderr_text and "NOT-HEX" not in sim.stderr_text


def test_wrong_key_form_is_named_without_its_value(tmp_path):
    ini = tmp_path / "deploy.ini"
    ini.write_text("[Keys]\nPortalDataKey=short-secret\n", encoding="utf-8")
    r = run_sim(["--deploy", str(ini), "--login", "300.1.1.1"])
    assert "PortalDataKey" in r.stderr and "short-secret" not in r.stderr


def test_scenario_file_with_relative_deploy_and_record_file(tmp_path):
    net = unique_net()
    (tmp_path / "site.ini").write_text("[Servers]\nLoginServer=%s.2:%d\n" % (net, free_port(net + ".2")))
    scenario = {"deploy": "site.ini", "listen": {"control": net + ".9:0", "nettest": net + ".4:0"},
                "site": {"kind": "portal"}}
    (tmp_path / "scenario.json").write_text(json.dumps(scenario))
    record = tmp_path / "record.jsonl"
    sim = SimProcess(["--scenario", str(tmp_path / "scenario.json"), "--record", str(record)])
    try:
        assert "login" in sim.addr
        http("GET", sim.url("login", "/cmps/admin.php/mpi/checkPortalNet"))
        http("GET", sim.url("nettest"))
    finally:
        sim.stop()
    lines = [json.loads(line) for line in record.read_text(encoding="utf-8").splitlines()]
    assert [r["endpoint"] for r in lines] == ["cloud.checkPortalNet", "nettest.probe"]


def test_demo_prints_what_the_client_needs_and_writes_deploy(tmp_path):
    net = unique_net()
    written = tmp_path / "deploy.ini"
    sim = SimProcess(["--demo", "--demo-net", net, "--control", net + ".9:0",
                      "--write-deploy", str(written)])
    try:
        assert sim.addr["gateway"] == net + ".1:8060"
        assert sim.addr["gateway_redirect"] == net + ".1:8062"
        text = written.read_text(encoding="utf-8")
        assert "LoginServer=%s.2:8080" % net in text and "DefaultGateway=%s.1" % net in text
        assert "MobileApiServer=%s.6:8090" % net in text
        r = http("GET", "http://%s.1:8060/wifidog/get_auth_state?mac=02:77:00:00:00:64&ip=%s.100"
                 % (net, net))
        assert r.envelope()["data"]["auth_state"] == 1
        if os.geteuid() == 0:
            assert dns_query(sim.addr["dns"], "portal.tarvox.invalid")[2] == net + ".3"
    finally:
        sim.stop()


def test_demo_output_names_account_adapter_and_deploy(tmp_path):
    net = unique_net()
    proc = subprocess.Popen([PYTHON, SIM, "--demo", "--demo-net", net, "--kind", "portal",
                             "--control", net + ".9:0"], stdout=subprocess.PIPE, text=True)
    try:
        lines = []
        while not any(line.startswith("GameHelpPage=") for line in lines):
            line = proc.stdout.readline()
            assert line, "demo ended early"
            lines.append(line)
    finally:
        proc.terminate()
        proc.wait(10)
        proc.stdout.close()
    text = "".join(lines)
    assert lines[0].startswith("READY ") and "gateway" not in json.loads(lines[0][6:])
    assert "portal network" in text and "Account: demo   Password: Demo-1234" in text
    assert "MAC 02:77:00:00:00:64, IPv4 %s.100/24, default gateway %s.1" % (net, net) in text
    assert "[Keys]" in text and "DefaultGateway=%s.1\n" % net in text


def test_control_reset_shutdown_and_signals(tmp_path):
    net = unique_net()
    sim = SimProcess(["--nettest", net + ".4:0", "--login", net + ".2:0", "--control", net + ".9:0",
                      "--account", "carol:pw"])
    try:
        assert http("GET", sim.control + "/health").json()["addresses"] == sim.addr
        http("GET", sim.url("nettest"))
        first = sim.requests()[-1]["seq"]
        http("GET", sim.url("nettest"))
        assert [r["seq"] for r in sim.requests(since=first)] == [first + 1]

        sim.change({"accounts": {"dave": {"password": "x"}}})
        r = http("POST", sim.control + "/reset", json.dumps({"what": ["requests"]}))
        assert r.status == 200 and sim.requests() == []
        assert "dave" in sim.state()["accounts"]
        sim.reset()
        assert set(sim.state()["accounts"]) == {"carol"}

        assert http("POST", sim.control + "/shutdown", "").status == 200
        assert sim.proc.wait(10) == 0
    finally:
        sim.stop()

    other = SimProcess(["--nettest", net + ".4:0", "--control", net + ".9:0"])
    other.proc.send_signal(signal.SIGTERM)
    assert other.proc.wait(10) == 0
    other.stop()


def test_ready_file_holds_the_ready_line(tmp_path):
    net = unique_net()
    ready = tmp_path / "ready.txt"
    sim = SimProcess(["--nettest", net + ".4:0", "--control", net + ".9:0",
                      "--ready-file", str(ready)])
    try:
        line = ready.read_text(encoding="utf-8")
        assert line.endswith("\n") and line.count("\n") == 1
        assert json.loads(line[len("READY "):]) == sim.addr
        assert not (tmp_path / "ready.txt.part").exists()
    finally:
        sim.stop()

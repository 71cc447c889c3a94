"""tarvox-cli.exe under Wine against tarvox-sim, beside the Linux build of the
same sources: for each scenario both run against a fresh site of their own,
and their exit codes and printed lines must be the same.

Run by scripts/windows-tests.sh inside a network namespace of its own (the
Wine prefix's wineserver is started in it), with LINUX_CLI and WINDOWS_CLI
naming the two programs. Every address is on loopback."""

import os
import re
import signal
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from winclient import LINUX_CLI, MAC, WINDOWS_CLI, Site, command, prepare  # noqa: E402

pytestmark = pytest.mark.skipif(
    not (LINUX_CLI and WINDOWS_CLI),
    reason="LINUX_CLI and WINDOWS_CLI must name the two builds of tarvox-cli")


def run(build, folder, args, password="s3cret", timeout=20):
    argv, env = command(build, folder, args, timeout)
    env["TARVOX_PASSWORD"] = password
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout + 60)
    return done.returncode, done.stdout.decode("utf-8", "replace")


# Lines that differ by nature between two runs: none so far; a duration or a
# date would be masked here.
def comparable(text):
    return re.sub(r"\d\d : \d\d : \d\d", "HH : MM : SS", text)


def both(tmp_path, make_site, steps, adapter_extra=None, password="s3cret", timeout=20):
    """Runs the steps with each build against a fresh site; returns
    {build: [(exit code, output), ...]} and checks the site flagged nothing."""
    results = {}
    for build in ("linux", "windows"):
        site = make_site()
        try:
            folder = tmp_path / build
            prepare(folder, site, adapter_extra)
            results[build] = [run(build, folder, s, password, timeout) for s in steps]
            assert site.flagged() == [], (build, site.flagged())
        finally:
            site.stop()
    for (lc, lo), (wc, wo) in zip(results["linux"], results["windows"]):
        assert wc == lc, "exit codes differ:\nLinux %d:\n%s\nWindows %d:\n%s" % (lc, lo, wc, wo)
        assert comparable(wo) == comparable(lo), "printed lines differ:\nLinux:\n%s\nWindows:\n%s" % (lo, wo)
    return results


def test_gateway_login_status_logout(tmp_path):
    r = both(tmp_path, lambda: Site(tmp_path),
             [["login"], ["status"], ["logout"], ["status"]])
    codes = [c for c, _ in r["windows"]]
    assert codes == [0, 0, 0, 1], r["windows"]
    assert ">> 认证成功!您已经成功连接上网啦!" in r["windows"][0][1]
    assert "网络类型: 网关网络" in r["windows"][1][1]
    assert ">> 用户下线成功!" in r["windows"][2][1]


def test_portal_login_status_logout(tmp_path):
    r = both(tmp_path, lambda: Site(tmp_path, kind="portal", gateway=False, dns=False),
             [["login"], ["status"], ["logout"]])
    assert [c for c, _ in r["windows"]] == [0, 0, 0], r["windows"]
    assert "检测到您当前是本地认证网络" in r["windows"][0][1]


def test_refused_password(tmp_path):
    r = both(tmp_path, lambda: Site(tmp_path), [["login"]], password="not-it")
    assert r["windows"][0][0] == 1
    assert "10: 用户名或密码错误" in r["windows"][0][1]


def test_no_tarvox_network(tmp_path):
    r = both(tmp_path, lambda: Site(tmp_path, gateway=False, dns=False,
                                    scenario={"nettest": {"force": "online", "terminal": MAC}}),
             [["login"]])
    assert r["windows"][0][0] == 2
    assert ">> 非Tarvox网络，请重新接入关联或切换网卡!" in r["windows"][0][1]


def test_no_usable_address(tmp_path):
    r = both(tmp_path, lambda: Site(tmp_path), [["login", "--adapter", "sim0"]],
             adapter_extra={"ip": "127.1.2.3", "dhcp": False, "gateway": "0.0.0.0",
                            "mask": "0.0.0.0"})
    assert r["windows"][0][0] == 3


def test_stalled_server_fails_quickly(tmp_path):
    stall = {"faults": {"cloud.authIdentity": {"mode": "hang", "seconds": 120}}}
    started = time.monotonic()
    r = both(tmp_path, lambda: Site(tmp_path, dns=False, scenario=stall), [["login"]],
             timeout=40)
    assert r["windows"][0][0] == 4, r["windows"]
    assert time.monotonic() - started < 2 * 60


def test_watch_ends_on_ctrl_c_within_a_second(tmp_path):
    site = Site(tmp_path)
    try:
        folder = tmp_path / "watch"
        prepare(folder, site)
        argv, env = command("windows", folder, ["watch", "--interval", "1", "--backoff", "1"], 20)
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not site.sim.requests(endpoint="gateway.redirect"):
                time.sleep(0.2)
            assert site.sim.requests(endpoint="gateway.redirect"), "watch never logged in"
            sent = time.monotonic()
            proc.send_signal(signal.SIGINT)
            out, _ = proc.communicate(timeout=10)
            ended = time.monotonic() - sent
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        assert proc.returncode == 0, out.decode("utf-8", "replace")
        # Ends at once, not at a time-out (the second it takes is measured by
        # scripts/windows-watch.sh, not asserted here).
        assert ended < 5.0, ended
        assert site.flagged() == []
    finally:
        site.stop()

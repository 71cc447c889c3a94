"""Injected faults: each mode does what it says, on the endpoint it is set for."""

import http.client as httpclient
import json
import socket
import time

import pytest

from conftest import ACCOUNT, TERM_MAC
from simclient import SUCCESS_TEXT, dns_query, http, portal_body, unprotect


def state_url(sim):
    return sim.url("gateway", "/wifidog/get_auth_state?mac=%s&ip=%s" % (TERM_MAC, sim.term_ip))


def fault(sim, endpoint, **settings):
    sim.change({"faults": {endpoint: settings}})


def test_hang_holds_the_request_until_reset(sim):
    fault(sim, "gateway.get_auth_state", mode="hang")
    with pytest.raises(TimeoutError):
        http("GET", state_url(sim), timeout=0.5)
    rec = sim.last("gateway.get_auth_state")
    assert rec["fault"] == "hang" and rec["status"] is None
    sim.reset()
    assert http("GET", state_url(sim)).status == 200


def test_hang_with_a_limit_ends_without_an_answer(sim):
    fault(sim, "cloud.checkPortalNet", mode="hang", seconds=0.2)
    with pytest.raises(httpclient.RemoteDisconnected):
        http("GET", sim.url("login", "/cmps/admin.php/mpi/checkPortalNet"), timeout=10)


@pytest.mark.parametrize("mode, error", [
    ("close", httpclient.RemoteDisconnected),
    ("reset", ConnectionResetError),
    ("garbage", httpclient.BadStatusLine),
])
def test_connection_faults(sim, mode, error):
    fault(sim, "gateway.get_auth_state", mode=mode)
    with pytest.raises(error):
        http("GET", state_url(sim))
    # Other endpoints answer as usual.
    assert http("GET", sim.url("nettest")).status == 302


def test_non_json_reply(sim):
    fault(sim, "cloud.authIdentity", mode="non_json")
    r = http("POST", sim.url("login", "/cmps/admin.php/ppi/authIdentity"), "version=1.1.4.6&name=alice")
    assert r.status == 200
    with pytest.raises(ValueError):
        json.loads(r.body)


def test_big_reply_is_5000_bytes_of_valid_json(sim):
    fault(sim, "gateway.get_auth_state", mode="big")
    r = http("GET", state_url(sim))
    assert len(r.body) == 5000
    assert r.envelope()["data"]["client_mac"] == TERM_MAC


def test_big_net_test_reply_starts_with_the_success_text(sim):
    sim.change({"terminals": {TERM_MAC: {"admitted": True}}})
    fault(sim, "nettest.probe", mode="big", size=4000)
    r = http("GET", sim.url("nettest"))
    assert len(r.body) == 4000 and r.body.startswith(SUCCESS_TEXT)


@pytest.mark.parametrize("settings, check", [
    ({"mode": "missing", "member": "gw_id"}, lambda env: "gw_id" not in env["data"]),
    ({"mode": "missing", "member": "resultCode"}, lambda env: "resultCode" not in env),
    ({"mode": "long", "member": "client_mac", "length": 600}, lambda env: env["data"]["client_mac"] == "x" * 600),
    ({"mode": "value", "member": "auth_state", "value": "2"}, lambda env: env["data"]["auth_state"] == "2"),
    ({"mode": "other_mac"}, lambda env: env["data"]["client_mac"] == "02:00:5e:00:00:99"),
    ({"mode": "other_mac", "mac": "02:00:00:00:00:77"}, lambda env: env["data"]["client_mac"] == "02:00:00:00:00:77"),
])
def test_member_faults_on_the_gateway_reply(sim, settings, check):
    fault(sim, "gateway.get_auth_state", **settings)
    assert check(http("GET", state_url(sim)).envelope())


def test_member_fault_inside_a_protected_reply(sim):
    fault(sim, "portal.queryAuthState", mode="missing", member="onlineTime")
    pairs = [("timestamp", str(int(time.time()))), ("userIp", sim.term_ip), ("userName", ACCOUNT[0])]
    r = http("POST", sim.url("portal", "/tportal/app/queryAuthState"), portal_body(pairs))
    env = unprotect(r.json()["data"])
    assert "onlineTime" not in env["data"] and "authState" in env["data"]


def test_bad_data_does_not_unprotect(sim):
    fault(sim, "portal.authLogout", mode="bad_data")
    pairs = [("timestamp", str(int(time.time()))), ("userIp", sim.term_ip)]
    r = http("POST", sim.url("portal", "/tportal/app/authLogout"), portal_body(pairs))
    with pytest.raises(ValueError):
        unprotect(r.json()["data"])


def test_status_fault_with_body_and_headers(sim):
    fault(sim, "nettest.probe", mode="status", status=307, body="moved",
          headers={"Location": "http://elsewhere.example/"})
    r = http("GET", sim.url("nettest"))
    assert (r.status, r.body, r.headers["Location"]) == (307, b"moved", "http://elsewhere.example/")


def test_fault_with_a_count_wears_off(sim):
    fault(sim, "gateway.get_auth_state", mode="status", status=503, count=2)
    assert [http("GET", state_url(sim)).status for _ in range(3)] == [503, 503, 200]
    assert "gateway.get_auth_state" not in sim.state()["faults"]


def test_slow_answer_comes_late_but_whole(sim):
    fault(sim, "gateway.get_auth_state", mode="slow", seconds=0.3)
    start = time.monotonic()
    r = http("GET", state_url(sim))
    assert time.monotonic() - start >= 0.3
    assert r.envelope()["resultCode"] == 0


def test_dns_faults(sim):
    fault(sim, "dns.query", mode="nxdomain", count=1)
    assert dns_query(sim.addr["dns"], "portal.tarvox.invalid")[:2] == (3, 0)
    fault(sim, "dns.query", mode="value", value="127.9.9.9", count=1)
    assert dns_query(sim.addr["dns"], "portal.tarvox.invalid")[2] == "127.9.9.9"
    fault(sim, "dns.query", mode="hang", count=1)
    with pytest.raises(socket.timeout):
        dns_query(sim.addr["dns"], "portal.tarvox.invalid", timeout=0.3)
    fault(sim, "dns.query", mode="garbage", count=1)
    with pytest.raises(AssertionError):
        dns_query(sim.addr["dns"], "portal.tarvox.invalid")


@pytest.mark.parametrize("change", [
    {"faults": {"gateway.nothing": {"mode": "hang"}}},
    {"faults": {"gateway.get_auth_state": {"mode": "explode"}}},
    {"faults": {"cloud.authIdentity": {"mode": "other_mac"}}},
    {"faults": {"gateway.get_auth_state": {"mode": "missing"}}},
    {"faults": {"dns.query": {"mode": "big"}}},
    {"site": {"no_such_setting": 1}},
    {"offline": {"mac": "02:99:99:99:99:99"}},
])
def test_bad_control_changes_are_refused(sim, change):
    r = http("POST", sim.control + "/state", json.dumps(change))
    assert r.status == 400 and r.json()["error"]


@pytest.mark.parametrize("settings, check", [
    ({"mode": "wrong_type", "member": "resultCode"}, lambda env: env["resultCode"] == "0"),
    ({"mode": "wrong_type", "member": "auth_state", "as": "null"},
     lambda env: env["data"]["auth_state"] is None),
    ({"mode": "wrong_type", "member": "auth_state", "as": "true"},
     lambda env: env["data"]["auth_state"] is True),
    ({"mode": "wrong_type", "member": "gw_id"}, lambda env: env["data"]["gw_id"] == 0),
])
def test_wrong_type_members(sim, settings, check):
    fault(sim, "gateway.get_auth_state", **settings)
    assert check(http("GET", state_url(sim)).envelope())


def test_drip_sends_the_reply_a_byte_at_a_time(sim):
    fault(sim, "gateway.get_auth_state", mode="drip", seconds=0.5)
    host, port = sim.addr["gateway"].split(":")
    with socket.create_connection((host, int(port)), timeout=5) as s:
        s.sendall(("GET /wifidog/get_auth_state?mac=%s&ip=%s HTTP/1.1\r\nHost: x\r\n\r\n"
                   % (TERM_MAC, sim.term_ip)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += s.recv(1)
        assert head.startswith(b"HTTP/1.1 200")
        s.settimeout(0.25)
        got = b""
        with pytest.raises(socket.timeout):
            while True:
                got += s.recv(100)
        # Half a second apart: within a quarter of a second at most one came.
        assert len(got) <= 1
    sim.reset()


def test_endless_body_streams_until_the_client_hangs_up(sim):
    fault(sim, "nettest.probe", mode="endless")
    host, port = sim.addr["nettest"].split(":")
    with socket.create_connection((host, int(port)), timeout=5) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        got = b""
        while len(got) < 1 << 20:
            chunk = s.recv(65536)
            assert chunk, "the stream ended"
            got += chunk
    head = got.split(b"\r\n\r\n", 1)[0].lower()
    assert head.startswith(b"http/1.1 200") and b"content-length" not in head
    sim.reset()


def test_redirect_sends_the_client_to_another_loopback_address(sim):
    other = sim.addr["portal"]
    fault(sim, "cloud.authChallege", mode="redirect", to=other)
    r = http("POST", sim.url("login", "/cmps/admin.php/ppi/authChallege?x=1"), "a=b")
    assert r.status == 307
    assert r.headers["Location"] == "http://%s/cmps/admin.php/ppi/authChallege?x=1" % other
    with pytest.raises(Exception):
        sim.change({"faults": {"cloud.authChallege": {"mode": "redirect", "to": "192.0.2.1:80"}}})


@pytest.mark.parametrize("query", [
    "mac=02%3A11%3A22%3A33%3A44%3A55&ip={ip}",  # the MAC escaped although it needs nothing
    "mac=02:11:22:33:44:55&ip=127%2E0.0.1",
])
def test_needlessly_escaped_values_are_refused(sim, query):
    r = http("GET", sim.url("gateway", "/wifidog/get_auth_state?" + query.format(ip=sim.term_ip)))
    assert r.envelope()["resultCode"] == 1
    rec = sim.last("gateway.get_auth_state")
    assert rec["flagged"] and "need no escaping" in " ".join(rec["problems"])

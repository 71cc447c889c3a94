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

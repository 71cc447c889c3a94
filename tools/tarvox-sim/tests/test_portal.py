"""A portal site: redirect, signed and protected requests, protected replies."""

import hashlib
import time
import urllib.parse

import pytest

from conftest import ACCOUNT, TERM_MAC
from simclient import (APP_UUID, STA_MODEL, SUCCESS_TEXT, dns_query, enc, http, portal_body,
                       protect, sign, unprotect)

MAC_BARE = TERM_MAC.replace(":", "")


@pytest.fixture(autouse=True)
def portal_site(sim):
    sim.change({"site": {"kind": "portal"}})


def post(sim, name, body):
    r = http("POST", sim.url("portal", "/tportal/app/" + name), body)
    assert r.status == 200
    outer = r.json()
    assert list(outer) == ["data"]
    return unprotect(outer["data"])


def ts():
    return str(int(time.time()))


def query_pairs(sim):
    return [("timestamp", ts()), ("userIp", sim.term_ip), ("userName", ACCOUNT[0])]


def login_pairs(sim, password=ACCOUNT[1], name=ACCOUNT[0]):
    return [("apMac", "5a-1c-00-00-00-01"), ("appUuid", APP_UUID), ("nasName", "TVNAS-01"),
            ("passwd", password), ("ssid", "Tarvox"), ("staModel", STA_MODEL), ("staType", "pc"),
            ("timestamp", ts()), ("userIp", sim.term_ip), ("userMac", MAC_BARE),
            ("userName", name), ("vlan", "12")]


def login_body(pairs):
    """authLogin: values raw in the sign, URL-encoded in the body."""
    body = [(n, enc(v)) for n, v in pairs]
    return portal_body(pairs, body)


def test_portal_login_walks_redirect_state_login_and_logout(sim):
    probe = http("GET", sim.url("nettest"))
    assert probe.status == 302
    loc = urllib.parse.urlsplit(probe.headers["Location"])
    assert loc.netloc == sim.addr["portal"] and loc.path.startswith("/tportal/")
    q = dict(urllib.parse.parse_qsl(loc.query))
    assert q["wlanacname"] == "TVNAS-01" and q["vlan"] == "12" and q["wlanuserip"] == sim.term_ip

    before = post(sim, "queryAuthState", portal_body(query_pairs(sim)))
    assert before["resultCode"] == 0
    assert set(before["data"]) == {"authState", "nasName", "stationSn", "onlineTime",
                                   "logoutReason", "contactPhone", "suggestPhone"}
    assert before["data"]["authState"] == 1

    sim.change({"accounts": {ACCOUNT[0]: {"notices": {"tips": "欢迎"}}}})
    env = post(sim, "authLogin", login_body(login_pairs(sim)))
    assert env["resultCode"] == 0 and env["resultMsg"]
    assert env["data"] == {"authState": 2, "tips": "欢迎"}

    after = post(sim, "queryAuthState", portal_body(query_pairs(sim)))["data"]
    assert after["authState"] == 2 and after["nasName"] == "TVNAS-01"
    probe = http("GET", sim.url("nettest"))
    assert probe.status == 200 and probe.body.startswith(SUCCESS_TEXT)

    out = post(sim, "authLogout", portal_body([("timestamp", ts()), ("userIp", sim.term_ip)]))
    assert out["resultCode"] == 0
    assert post(sim, "queryAuthState", portal_body(query_pairs(sim)))["data"]["authState"] == 1

    recs = sim.requests(role="portal")
    assert recs and not [r for r in recs if r["flagged"]], [r["problems"] for r in recs]
    login_rec = sim.last("portal.authLogin")
    assert login_rec["portal"]["sign_ok"] is True
    assert login_rec["portal"]["decrypted"].startswith("apMac=5a-1c-00-00-00-01&appUuid=")


def test_protected_reply_fits_the_clients_buffers(sim):
    r = http("POST", sim.url("portal", "/tportal/app/queryAuthState"), portal_body(query_pairs(sim)))
    assert len(r.body) <= 1023
    assert len(r.json()["data"]) < 512


def test_values_with_form_characters_are_encoded_in_the_body_only(sim):
    password = "a&b=c%d e+"
    sim.change({"accounts": {ACCOUNT[0]: {"password": password}}})
    env = post(sim, "authLogin", login_body(login_pairs(sim, password)))
    assert env["resultCode"] == 0
    rec = sim.last("portal.authLogin")
    assert not rec["flagged"] and not rec["warnings"]
    assert rec["portal"]["sign_basis"] == "all-decoded"


def test_rebind_sends_the_password_raw_even_with_an_ampersand(sim):
    password = "x&y"
    sim.change({"site": {"mac_binding": True},
                "accounts": {ACCOUNT[0]: {"password": password, "bound_mac": "02:00:00:00:00:09"}}})
    env = post(sim, "authLogin", login_body(login_pairs(sim, password)))
    assert env["resultCode"] == 43
    pairs = [("appUuid", APP_UUID), ("btype", "3"), ("nasName", "TVNAS-01"), ("passwd", password),
             ("staModel", STA_MODEL), ("staType", "pc"), ("timestamp", ts()),
             ("userMac", TERM_MAC.upper()), ("userName", ACCOUNT[0])]
    assert post(sim, "reBindMac", portal_body(pairs))["resultCode"] == 0
    assert not sim.last("portal.reBindMac")["flagged"]
    assert post(sim, "authLogin", login_body(login_pairs(sim, password)))["resultCode"] == 0


def test_optional_login_fields_may_be_left_out(sim):
    pairs = [p for p in login_pairs(sim) if p[0] not in ("apMac", "nasIp", "ssid", "vlan")]
    assert post(sim, "authLogin", login_body(pairs))["resultCode"] == 0
    assert not sim.last("portal.authLogin")["flagged"]


def test_wrong_password_is_refused_without_a_flag(sim):
    env = post(sim, "authLogin", login_body(login_pairs(sim, "wrong")))
    assert env["resultCode"] == 10
    assert not sim.last("portal.authLogin")["flagged"]


def test_intranet_only_login_reports_state_200(sim):
    sim.change({"accounts": {ACCOUNT[0]: {"intranet_only": True}}})
    assert post(sim, "authLogin", login_body(login_pairs(sim)))["data"]["authState"] == 200
    assert post(sim, "queryAuthState", portal_body(query_pairs(sim)))["data"]["authState"] == 200


@pytest.mark.parametrize("code", [11, 12, 13, 27, 32, 40, 43, 77])
def test_portal_refusals_carry_the_code_and_text(sim, code):
    sim.change({"accounts": {ACCOUNT[0]: {"refuse": {"code": code, "msg": "msg %d" % code}}}})
    env = post(sim, "authLogin", login_body(login_pairs(sim)))
    assert (env["resultCode"], env["resultMsg"]) == (code, "msg %d" % code)


def _bad_sign(sim):
    return portal_body(query_pairs(sim), sign_value="0" * 32)


def _wrong_key(sim):
    return portal_body(query_pairs(sim), sign_value=sign(query_pairs(sim), "f" * 32))


def _out_of_order(sim):
    pairs = query_pairs(sim)
    pairs = [pairs[1], pairs[0], pairs[2]]
    return portal_body(pairs)


def _missing(sim):
    return portal_body(query_pairs(sim)[:2])


def _single_encoded(sim):
    pairs = query_pairs(sim)
    return "data=" + protect("&".join("%s=%s" % p for p in pairs) + "&sign=" + sign(pairs), encodings=1)


def _not_data(sim):
    return "payload=" + protect("timestamp=1")


@pytest.mark.parametrize("build, code, problem", [
    (_bad_sign, 1001, "does not verify"),
    (_wrong_key, 1001, "does not verify"),
    (_out_of_order, 1003, "wrong order"),
    (_missing, 1003, "lacks userName"),
    (_single_encoded, 1002, "once"),
    (_not_data, 1002, "single field"),
])
def test_portal_request_that_breaks_the_protocol_is_refused_and_flagged(sim, build, code, problem):
    env = post(sim, "queryAuthState", build(sim))
    assert env["resultCode"] == code
    rec = sim.last("portal.queryAuthState")
    assert rec["flagged"]
    assert any(problem in p for p in rec["problems"]), rec["problems"]


def test_bad_sign_is_recorded_with_the_decrypted_parameters(sim):
    post(sim, "queryAuthState", _bad_sign(sim))
    rec = sim.last("portal.queryAuthState")
    assert rec["portal"]["sign_ok"] is False
    assert rec["portal"]["decrypted"].startswith("timestamp=")
    assert [n for n, _ in rec["portal"]["params"]] == ["timestamp", "userIp", "userName", "sign"]


def test_check_portal_net_names_the_portal(sim):
    env = http("GET", sim.url("login", "/cmps/admin.php/mpi/checkPortalNet")).envelope()
    assert env["resultCode"] == 0 and env["data"]["hostLocal"] == sim.addr["portal"]


def test_portal_page_redirect_style(sim):
    sim.change({"nettest": {"style": "page"}})
    r = http("GET", sim.url("nettest"))
    assert r.status == 200 and b"/tportal/" in r.body and "Location" not in r.headers


def test_dns_answers_the_portal_name_and_refuses_others(sim):
    portal_ip = sim.addr["portal"].split(":")[0]
    rcode, count, address, _ = dns_query(sim.addr["dns"], "portal.tarvox.invalid")
    assert (rcode, count, address) == (0, 1, portal_ip)
    rcode, count, _, _ = dns_query(sim.addr["dns"], "elsewhere.example")
    assert (rcode, count) == (3, 0)
    assert sim.last("dns.query")["path"] == "elsewhere.example"


def test_profile_link_sign_is_checked(sim):
    user = hashlib.md5(ACCOUNT[0].encode()).hexdigest()
    digest = hashlib.md5(("86b58e1d22115bd5c23a4877caf65451||||%s||" % user).encode()).digest()
    good = "/shop/user/complete_all_data?user=%s&sign=%s" % (user, digest[6:10].hex())
    assert http("GET", sim.url("portal", good)).status == 200
    bad = good[:-1] + ("1" if good[-1] == "0" else "0")
    assert http("GET", sim.url("portal", bad)).status == 403
    assert sim.last("web.page")["flagged"]
